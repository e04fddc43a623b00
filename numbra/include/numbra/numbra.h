// SPDX-License-Identifier: Apache-2.0
/*
 * numbra.h - the calculation library of the gamma spectroscopy suite (libnumbra.so).
 *
 * Every function has C linkage and is exported under exactly the name below. The library keeps
 * no state between calls, owns none of the arrays it is given, never prints and never lets an
 * exception out. Working memory is taken from the heap inside a call and released before it
 * returns, so calls on different arrays may run on different threads.
 *
 * Conventions
 * - Count array: int32_t per channel, channel 0 first, owned by the caller. Functions that
 *   change counts never leave a negative count: a result below 0 is stored as 0 and counted.
 * - Value arrays (channels, energies, FWHM values, coefficients): 32-bit floats.
 * - Results: 0 or more on success; -1 on failure (too few points, unknown option, no memory,
 *   singular system, nothing found). The energy table file functions return 0, -11, -12, -13.
 *   On failure the output arrays and coefficients are left as they were, except where a
 *   function says otherwise.
 * - Energies are in keV; the energy calibration is E(ch) = A*ch^2 + B*ch + C.
 *
 * Decisions where the behaviour had to be chosen (each one is covered by a test)
 * - Array bounds: no function reads or writes outside the caller's arrays.
 *   * The peak search (CalcPklocate, CalcXpkf, CalcPeakFind, CalcControlPeakFind, CalcEngCalib)
 *     knows the spectrum length from the parameter record's channel count (channelCount, which
 *     every caller sets; negative counts as 0): channels below 0 or at or beyond it read as 0.
 *     The scan may therefore run its window past the end of the data (stop limit + 4w - 1).
 *   * Functions that get no channel count (CalcFwhmCal, CalcAreaNet, CalcFilterInit,
 *     CalcFilter) take the count array as NUMBRA_MAX_CHANNELS (8192) channels, the size of the
 *     main program's buffers: channels below 0 or from 8192 up read as 0 and are never touched.
 *   * CalcAreaNet's background windows (three channels each side) take the nearest existing
 *     channel for a region closer than three channels to either end of the spectrum.
 *   * CalcGetMaxDataCh / CalcGetMinDataCh read exactly the range they are given; channels
 *     below 0 are skipped.
 * - maxPeaks: values above 100 act as 100 (the work record's arrays hold 100); with fewer than
 *   2 no peak can be stored (element 0 of the boundary arrays holds the count), so none is.
 * - A filter width of 0 or less acts as 2.
 * - Significance Z = F^2 / (counts[i] + 1) is formed in 64 bits (F is the 32-bit filter output,
 *   F^2 cannot overflow); a channel holding -1 gives Z = 0.
 * - Sums of counts in the filter and the smoothing kernel, CalcAddConst and CalcAddData wrap
 *   around in 32 bits like the main program's spectrum arithmetic; float-to-integer
 *   conversions are clamped to the integer range (NaN becomes 0).
 * - CalcSmooth with fewer than 9 channels returns -1 and leaves the counts unchanged.
 * - CalcKaikiLinear with all x equal returns -1 (coefficients unchanged).
 * - CalcFwhmCal with no count above 0 in L..R-1 returns 0.
 * - CalcFwhmFit: negative energies count as 0 under the square root; when all energies are
 *   equal (D = 0) or the solution is not finite, it returns n with coef[0] = 0 and coef[1] =
 *   the mean width (a fit at one energy can only give a constant). So the peak search of an
 *   uncalibrated spectrum (all energies equal) still succeeds.
 * - Peak errors: a single peak with net area 0 reports error 0.0 (it is weak anyway); a negative
 *   gross area counts as 0 under the square root. A multiplet whose member heights sum to 0
 *   shares its net area equally. No NaN reaches an output that the reports print.
 * - Multiplet members report the reference FWHM: it starts at the estimated-FWHM parameter and
 *   is replaced by the FWHM of every single peak measured before with FWHM != 0, error < 10 %
 *   and net area > 1000 (a well-measured width, unlike the last single peak, which may be weak).
 * - CalcIsoSort: a table file that ends before its N records, or cannot be opened or read,
 *   gives -1. With fewer than 8 lines all lines are compared (the window of eight never reaches
 *   outside the table); with none, the indices keep their values.
 * - Energy calibration: a match list holds 50 pairs; further pairs of a candidate are dropped
 *   (the ratio is then already far above 80 % as a table has at most 20 energies). Two peaks
 *   at the same channel are skipped as a pair. When no candidate reaches 80 % the result is -1.
 *   An energy table file shorter than 80 bytes is read as far as it goes; whole entries not in
 *   the file are 0.0 (which ends the table). A calibration type-2 quadratic step that is not a
 *   positive finite number tries the straight lines only.
 * - FileEngRead reads into a temporary buffer and copies it to the caller's buffer only when
 *   all n items were read: a short file returns -12 with the buffer unchanged.
 *   FileEngWrite also reports -13 when closing (flushing) the file fails.
 */
#ifndef NUMBRA_NUMBRA_H
#define NUMBRA_NUMBRA_H

#include <stddef.h>
#include <stdint.h>

#define NUMBRA_API __attribute__((visibility("default")))

/* Size of the main program's spectrum buffers; the bound of functions without a channel count. */
#define NUMBRA_MAX_CHANNELS 8192
/* Elements of every per-peak array of the work record. */
#define NUMBRA_MAX_PEAKS 100
/* Entries of an energy table (file: 20 little-endian floats, 80 bytes). */
#define NUMBRA_ENG_TABLE_SIZE 20

#ifdef __cplusplus
extern "C" {
#endif

/* Peak-search parameter record: twenty 32-bit fields. */
typedef struct NumbraPeakParam {
    int32_t channelCount;       /* 1: memory size of the spectrum */
    int32_t startChannel;       /* 2: "Low Ch", filter centre of the first sample */
    int32_t stopLimit;          /* 3: "High Ch", start channel of the last filter window */
    float sensitivity;          /* 4: scales both significance thresholds (T = 9 * s) */
    int32_t estimatedFwhm;      /* 5: channels, run length and multiplet grouping */
    int32_t filterWidth;        /* 6: w, width of each outer filter part; 0 means 2 */
    int32_t recognizedChannels; /* 7: minimum significant samples that make a peak */
    int32_t maxPeaks;           /* 8: elements of every per-peak array, at most 100 */
    float isotopeTolerance;     /* 9: keV, read only by the main program's reports */
    float energyTolerance;      /* 10: keV, energy calibration matching */
    int32_t calibrationType;    /* 11: 2 selects CalcEcal2, anything else CalcEcal */
    float knownPeakChannel;     /* 12: type 2 known peak channel, 0.0 = none */
    float knownEnergy;          /* 13: keV, type 2 known standard energy */
    int32_t reserved[7];        /* 14-20: not read */
} NumbraPeakParam;

/* Peak-search work record, argument of CalcControlPeakFind. */
typedef struct NumbraPeakWork {
    int32_t reserved1[17];
    NumbraPeakParam param; /* in */
    char dataFileName[64]; /* carried for the main program */
    char isoFileName[64];  /* in: isotope table file; need not be NUL-terminated */
    char engFileName[64];  /* carried for the main program */
    int32_t reserved2[16];
    int32_t peakCount;  /* out: number of peaks */
    int32_t calibPairs; /* set by the main program */
    int32_t reserved3[2];
    float energyCoef[3]; /* in: A, B, C of E = A*ch^2 + B*ch + C (keV) */
    float fwhmCoef[2];   /* out: a, b of FWHM(keV) = a*sqrt(E) + b */
    int32_t reserved4[24];
    int32_t left[100];     /* out: [0] = peaks located, [k] = left channel of peak k */
    int32_t right[100];    /* out: [k] = right channel of peak k, [0] = 0 */
    int32_t colour[100];   /* out: [k] = kind of peak k + 1, after the last peak 1; [0] kept */
    int32_t isotope[100];  /* out: [k-1] = isotope record of peak k, -1 after the last */
    float channel[100];    /* out: [k-1] = centroid of peak k */
    float net[100];        /* out: net areas */
    float background[100]; /* out: background areas */
    float error[100];      /* out: net area errors, percent */
    float fwhm[100];       /* out: FWHM in channels */
    int32_t kind[100];     /* out: 0 single, -1 weak single (net <= 9), k >= 1 multiplet member */
    char comment[64];      /* main-program fields below, not read */
    int32_t startTime[7];
    int32_t liveTime;
    int32_t realTime;
} NumbraPeakWork;

#ifdef __cplusplus
#define NUMBRA_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define NUMBRA_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif
NUMBRA_STATIC_ASSERT(sizeof(float) == 4, "32-bit float");
NUMBRA_STATIC_ASSERT(sizeof(NumbraPeakParam) == 80, "parameter record is 20 x 32 bits");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakParam, sensitivity) == 12, "field 4");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakParam, maxPeaks) == 28, "field 8");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakParam, isotopeTolerance) == 32, "field 9");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakParam, knownEnergy) == 48, "field 13");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakParam, reserved) == 52, "fields 14-20");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, param) == 68, "work field 2");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, dataFileName) == 148, "work field 3");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, isoFileName) == 212, "work field 4");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, engFileName) == 276, "work field 5");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, peakCount) == 404, "work field 7");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, calibPairs) == 408, "work field 8");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, energyCoef) == 420, "work field 10");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, fwhmCoef) == 432, "work field 11");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, left) == 536, "work field 13");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, right) == 936, "work field 14");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, colour) == 1336, "work field 15");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, isotope) == 1736, "work field 16");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, channel) == 2136, "work field 17");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, net) == 2536, "work field 18");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, background) == 2936, "work field 19");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, error) == 3336, "work field 20");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, fwhm) == 3736, "work field 21");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, kind) == 4136, "work field 22");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, comment) == 4536, "work field 23");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, startTime) == 4600, "work field 23, date");
NUMBRA_STATIC_ASSERT(offsetof(NumbraPeakWork, liveTime) == 4628, "work field 23, times");
NUMBRA_STATIC_ASSERT(sizeof(NumbraPeakWork) == 4636, "work record size");

/* ---- Version, arithmetic, smoothing, extrema, regressions ---- */

/* Writes "Numbra Ver.1.0.1.6" NUL-padded to exactly 20 bytes; returns buffer. */
NUMBRA_API char* Numbra_Ver(char* buffer);

/* counts[i] += constant for i in 0..channels-1 (32-bit, wrapping); negatives become 0.
 * Returns channels minus the number of channels set to 0. */
NUMBRA_API int32_t CalcAddConst(int32_t* counts, int32_t constant, int32_t channels);

/* target[i] += trunc(source[i + shift] * factor) where i + shift lies in 0..channels-1; other
 * target channels are unchanged. Negative sums become 0. Returns channels minus those. */
NUMBRA_API int32_t CalcAddData(int32_t* target, const int32_t* source, double factor, int32_t shift,
                               int32_t channels);

/* Smooths in place with the 3-, 5-, 7- or 9-point kernel (h = (points-1)/2): channels 0 and 1
 * keep their counts, channels 2..4+h and the last h become 0, 5+h..channels-1-h are smoothed.
 * Returns channels minus the number clipped to 0, or -1 (other points, fewer than 9 channels,
 * no memory) with the counts unchanged. */
NUMBRA_API int32_t CalcSmooth(int32_t* counts, int32_t points, int32_t channels);

/* Channel of the largest / smallest count in first..first+length-1; the lowest channel wins a
 * tie; length <= 0 returns first. */
NUMBRA_API int32_t CalcGetMaxDataCh(const int32_t* counts, int32_t first, int32_t length);
NUMBRA_API int32_t CalcGetMinDataCh(const int32_t* counts, int32_t first, int32_t length);

/* y = coef[0]*x + coef[1], float accumulators. n, or -1 (n < 2, all x equal). */
NUMBRA_API int32_t CalcKaikiLinear(const float* x, const float* y, int32_t n, float* coef);

/* y = coef[0]*x^2 + coef[1]*x + coef[2]: normal equations with float accumulators solved by
 * Gauss-Jordan elimination without row exchange. n, or -1 (n < 3, a pivot exactly 0.0). */
NUMBRA_API int32_t CalcKaikiSquare(const float* x, const float* y, int32_t n, float* coef);

/* ---- Peak search ---- */

/* Sums of the filter window starting at *position (s1: w channels, s2: the middle 2w, s3: the
 * last w), then ++*position. */
NUMBRA_API void CalcFilterInit(const int32_t* counts, int32_t w, int32_t* position, int32_t* s1,
                               int32_t* s2, int32_t* s3);

/* Slides the window to start at *position, stores F = s2 - s1 - s3 in *output and increments
 * *position; returns 0, or -1 with nothing changed when *position > last. */
NUMBRA_API int32_t CalcFilter(const int32_t* counts, int32_t w, int32_t last, int32_t* position,
                              int32_t* s1, int32_t* s2, int32_t* s3, int32_t* output);

/* Locates peaks: left[0] = count, left[k]/right[k] = boundaries of peak k, centroids[k-1].
 * Elements 0..maxPeaks-1 of left and right are cleared first. Returns 0..maxPeaks-1. */
NUMBRA_API int32_t CalcPklocate(const int32_t* counts, const NumbraPeakParam* param,
                                float* centroids, int32_t* left, int32_t* right);

/* Measures the located peaks (singles and multiplets of up to 10); returns entries written. */
NUMBRA_API int32_t CalcXpkf(const int32_t* counts, const NumbraPeakParam* param,
                            const float* centroids, const int32_t* left, const int32_t* right,
                            float* channels, float* net, float* background, float* error,
                            float* fwhm, int32_t* kind);

/* CalcPklocate then CalcXpkf; number of peaks, or -1 (none, no memory). */
NUMBRA_API int32_t CalcPeakFind(const int32_t* counts, const NumbraPeakParam* param, int32_t* left,
                                int32_t* right, float* channels, float* net, float* background,
                                float* error, float* fwhm, int32_t* kind);

/* Nearest line of the isotope table file (uint16 N, 64-byte comment, N records of 24 bytes:
 * float keV, 4 bytes unused, 16-byte name) among eight around a binary-search position, for
 * each energy; indices[i] is written only when a line lies closer than 1000 keV.
 * Returns n, or -1 (file unreadable or truncated, no memory). */
NUMBRA_API int32_t CalcIsoSort(const float* energies, int32_t n, const char* isoFileName,
                               int32_t* indices);

/* The peak search of the main program: peaks, energies, FWHM fit and isotope lines into the
 * work record. 0, or -1 (no peak, fewer than two non-weak peaks, isotope table unreadable). */
NUMBRA_API int32_t CalcControlPeakFind(const int32_t* counts, NumbraPeakWork* work);

/* ---- Energy calibration ---- */

/* Type 1 search over n peak channels with the energy table (20 entries, ends at the first
 * 0.0). coef = A, B, C. Pairs used in the fit, or -1. */
NUMBRA_API int32_t CalcEcal(const float* channels, const float* table, int32_t n,
                            int32_t channelCount, float tolerance, float* coef);

/* Type 2 search (stepped quadratic term, optional known peak; knownChannel 0.0 = none). */
NUMBRA_API int32_t CalcEcal2(const float* channels, const float* table, float knownChannel,
                             float knownEnergy, int32_t n, int32_t channelCount, float tolerance,
                             float* coef);

/* The pairs (peak channel, table energy) that the search of CalcEcal (calibrationType other than
 * 2) or CalcEcal2 (2, with the known peak) matches, without the fit: the pairs those functions
 * fit, in the same order. Writes the first `capacity` pairs; returns the number of pairs (at
 * most 50), or -1 (no candidate explains 80 % of the table, or a null buffer). */
NUMBRA_API int32_t CalcEcalPairs(const float* channels, const float* table, int32_t n,
                                 int32_t channelCount, float tolerance, int32_t calibrationType,
                                 float knownChannel, float knownEnergy, float* pairChannels,
                                 float* pairEnergies, int32_t capacity);

/* Frees the work buffers of CalcEngCalib (malloc'd by the library; any may be NULL). */
NUMBRA_API void CalcEngCalibEnd(void* b1, void* b2, void* b3, void* b4, void* b5, void* b6,
                                void* b7, void* b8, void* b9, void* b10);

/* Automatic energy calibration from a spectrum and an energy table file. coef = A, B, C.
 * Pairs used, or -1 (coefficients unchanged). */
NUMBRA_API int32_t CalcEngCalib(const int32_t* counts, const NumbraPeakParam* param,
                                const char* engFileName, float* coef);

/* ---- FWHM and net area ---- */

/* FWHM in channels of the peak in L..R-1 (R is the right boundary); 0 when undetermined. */
NUMBRA_API float CalcFwhmCal(const int32_t* counts, int32_t left, int32_t right);

/* Gross (L..R inclusive), linear background from three channels each side, net = gross -
 * background; stores all three and returns net. */
NUMBRA_API float CalcAreaNet(const int32_t* counts, int32_t left, int32_t right, float* gross,
                             float* net, float* background);

/* width = coef[0]*sqrt(E) + coef[1]; n, or -1 for n < 2 (coefficients unchanged). */
NUMBRA_API int32_t CalcFwhmFit(const float* energies, const float* widths, int32_t n, float* coef);

/* ---- Energy table file ---- */

/* Reads n 4-byte items: 0, -11 (cannot open), -12 (fewer than n items; buffer unchanged). */
NUMBRA_API int32_t FileEngRead(const char* fileName, void* buffer, int32_t n);

/* Creates or truncates the file and writes n 4-byte items: 0, -11 (cannot create), -13
 * (fewer than n items written, or the close failed). */
NUMBRA_API int32_t FileEngWrite(const char* fileName, const void* buffer, int32_t n);

#ifdef __cplusplus
}
#endif

#endif /* NUMBRA_NUMBRA_H */
