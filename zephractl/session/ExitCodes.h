#pragma once

// The exit codes of zephractl, as documented in its manual page.
enum ExitCode : int {
    exitOk = 0,
    exitFailure = 1,       // refused value, invalid backup file, file error, read-back mismatch,
                           // reset not confirmed
    exitUsage = 2,         // unknown command or option, missing or extra argument
    exitNoSupply = 3,      // no supply found, several without --device, or it cannot be opened
    exitTimeout = 4,       // the supply did not answer in time
    exitDisconnected = 5,  // the supply went away (cable pulled)
    exitPartialRestore = 6 // restore: the supply went away after some values were written
};
