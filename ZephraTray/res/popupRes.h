// Resource numbers of the popup read-out.
#pragma once

#define IDD_POPUP 130
