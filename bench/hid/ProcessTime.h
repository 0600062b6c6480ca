#pragma once

// Processor time (user and system) that this process has used, in seconds.
double processSeconds();
