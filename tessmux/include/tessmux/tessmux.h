// SPDX-License-Identifier: Apache-2.0
/* libtessmux: device library for Tessmux USB multichannel analyzer modules.
 *
 * Every function has C linkage and reports failure by a negative result; none of them throws,
 * prints or keeps a pointer it was given. All functions may be called from any thread; calls
 * are serialised inside the library.
 *
 * Modules are addressed by a 16-bit handle returned by Mca_Open_Dll. Values are those of the
 * MCA status record: LLD, ULD and ZERO on the 0..4095 scale; memory sizes are powers of two
 * from 64 to 8192 channels; time units are indices into the time-unit list
 *   0 "1us", 1 "10us", 2 "100us", 3 "1ms", 4 "10ms", 5 "100ms", 6 "1sec", 7 "10sec", 8 "EXT"
 * (EXT counts periods of the module's external clock input, see README.md); times and presets
 * are counts of those units.
 *
 * This build is backed by a simulated module; README.md beside this header describes the
 * configuration file, the environment variables and the model.
 */
#ifndef TESSMUX_TESSMUX_H
#define TESSMUX_TESSMUX_H

#include <stdint.h>

#if defined(TESSMUX_BUILDING_LIBRARY)
#define TESSMUX_API __attribute__((visibility("default")))
#else
#define TESSMUX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes (all negative). Callers rely only on the sign. */
#define TESSMUX_ERR_ARGUMENT (-1)  /* null pointer or value out of range */
#define TESSMUX_ERR_HANDLE (-2)    /* unknown or closed handle */
#define TESSMUX_ERR_NOT_FOUND (-3) /* no module with this serial number */
#define TESSMUX_ERR_BUSY (-4)      /* the module is open in another process (or this one) */
#define TESSMUX_ERR_DEVICE (-5)    /* the module does not answer (unplugged, open failure) */
#define TESSMUX_ERR_SYSTEM (-6)    /* state folder or state file unusable, configuration bad */

/* Opens the module with this serial number: 1 to 15 hexadecimal digits, NUL-terminated,
 * case-insensitive. Returns a handle >= 0, or a negative result. One process at a time may
 * have a module open; a second open of an open module fails until it is closed or its process
 * has ended. */
TESSMUX_API int16_t Mca_Open_Dll(const char* serial);

/* Releases the handle; the module goes on with what it was doing (an acquisition continues).
 * Returns 0, or a negative result for an unknown handle. */
TESSMUX_API int16_t Mca_Close_Dll(int16_t handle);

/* Stores the USB transfer loop count (> 0); it does not change the simulated module.
 * Returns 0, or a negative result for a count <= 0 (the stored count is kept). */
TESSMUX_API int16_t Mca_Dll_Loop(int32_t loop_count);

/* Writes the NUL-terminated version text (at most 127 characters) into a 128-byte buffer.
 * Returns 0, or a negative result for a null buffer. */
TESSMUX_API int16_t Tessmux_Ver_Dll(char* buffer);

/* Discriminators and zero, 0..4095. A negative result leaves the module unchanged. */
TESSMUX_API int16_t Adc_Lld_Dll(int16_t handle, int16_t value);
TESSMUX_API int16_t Adc_Uld_Dll(int16_t handle, int16_t value);
TESSMUX_API int16_t Adc_Zero_Dll(int16_t handle, int16_t value);

/* PHA preset: memory size (64..8192, power of two), preset time in time units
 * (0 = no preset, at most 2000000000), time unit 0..8, stop mode 0 = real time, 1 = live time.
 * A changed memory size clears the PHA data. A negative result leaves the module unchanged. */
TESSMUX_API int16_t Mca_Preset_Dll(int16_t handle, int16_t memory_size, uint32_t preset_time,
                                   int16_t time_unit, int16_t stop_mode);

/* MCS preset: mode 0 = MCSS (sweeps add up), 1 = MCSR (each sweep replaces the last), memory
 * size (64..8192, power of two), time unit 0..8, dwell time per channel in time units (> 0),
 * preset sweeps (0 = no preset, at most 2000000000). A changed memory size clears the MCS data.
 * A negative result leaves the module unchanged. */
TESSMUX_API int16_t Mcs_Preset_Dll(int16_t handle, int16_t mcs_mode, int16_t memory_size,
                                   int16_t time_unit, int16_t dwell_time, uint32_t preset_sweeps);

/* Starts (or continues) a PHA or MCS acquisition with the last preset of that mode. Starting in
 * the other mode than the data in memory clears the memory first. Returns 0 or negative. */
TESSMUX_API int16_t Mca_Start_Dll(int16_t handle);
TESSMUX_API int16_t Mcs_Start_Dll(int16_t handle);

/* Stops the acquisition (counts and times are kept). Returns 0 or negative. */
TESSMUX_API int16_t Mca_Stop_Dll(int16_t handle);

/* Sets all counts, times, sweeps and the sweep channel to zero; a running acquisition goes on
 * from zero. Returns 0 or negative. */
TESSMUX_API int16_t Mca_Clr_Dll(int16_t handle);

/* Copies the counts of channels 0..count-1 (count 1..8192) into buffer; channels at or above
 * the memory size read as 0. Returns 0, or a negative result with the buffer untouched. */
TESSMUX_API int16_t Mca_Read_Dll(int16_t handle, int16_t count, uint32_t* buffer);

/* Status: 0 = acquiring, 1 = stopped, negative = error (outputs untouched). In PHA mode the
 * outputs are the live and real time in the PHA time units; in MCS mode the sweeps done and the
 * current sweep channel. Values above INT32_MAX are reported as INT32_MAX. */
TESSMUX_API int16_t Mca_Sts_Dll(int16_t handle, int32_t* live_time, int32_t* real_time);

/* Dead time in tenths of a percent (0..1000) while acquiring, 0 while stopped; negative on
 * error. A module with the dead-time fault reports the configured value (above 1000). */
TESSMUX_API int32_t Mca_DTime(int16_t handle);

/* Why the calling thread's last failed Mca_Open_Dll failed, as a sentence ("" when its last open
 * succeeded or it opened nothing yet): for a module of the device service the service's own
 * reason ("/dev/ttyUSB0 is not there (is the device plugged in?)"), else what the result code
 * means. Writes at
 * most size - 1 bytes and a NUL into buffer (a longer sentence is cut). Returns the length of the
 * whole sentence, or a negative result for a null buffer or a size below 1. */
TESSMUX_API int32_t Tessmux_Open_Reason(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* TESSMUX_TESSMUX_H */
