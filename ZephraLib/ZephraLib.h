#pragma once

/* The monitoring library of the tray monitor: twelve functions without
   arguments, exported by name with C linkage from ZephraLib.dll. All calls
   come from one thread. The getters return the latest status report of the
   open supply, zeros before its first one, and never wait on the device. */

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

#if defined(ZEPHRALIB_BUILD)
#define ZEPHRALIB_API __declspec(dllexport)
#else
#define ZEPHRALIB_API __declspec(dllimport)
#endif

/* Looks for the supply and opens it; true when it was found. Whether or not,
   the library keeps looking for it every two seconds until it is closed. */
ZEPHRALIB_API bool ZephraOpenDevice(void);
/* Stops the library's worker and closes the supply. Returns within about two
   seconds even when the supply no longer takes requests. */
ZEPHRALIB_API void ZephraCloseDevice(void);

/* A supply is open and has reported within the last three seconds. */
ZEPHRALIB_API bool isZephraConnected(void);

/* Volts. */
ZEPHRALIB_API float getZephraVIN(void);
ZEPHRALIB_API float getZephraVIgnition(void);
ZEPHRALIB_API float getZephraV3(void);
ZEPHRALIB_API float getZephraV5(void);
ZEPHRALIB_API float getZephraV12(void);
/* Whole degrees Celsius. */
ZEPHRALIB_API signed char getZephraTemperature(void);
/* Firmware version and operating mode. */
ZEPHRALIB_API unsigned char getZephraVerMajor(void);
ZEPHRALIB_API unsigned char getZephraVerMinor(void);
ZEPHRALIB_API unsigned char getZephraMode(void);

#ifdef __cplusplus
}
#endif
