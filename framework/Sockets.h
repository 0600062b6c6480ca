#pragma once

// Starts Windows Sockets 1.1 for the program's run; false when the platform
// refuses. The matching clean-up runs when the program ends.
bool AfxSocketInit();
