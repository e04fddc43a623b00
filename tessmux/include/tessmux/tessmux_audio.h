// SPDX-License-Identifier: Apache-2.0
/* libtessmux: what a sound-card module (backend = audio, README.md) shows of its pulses, and its
 * pulse settings changed while it is open. A program sets such an input up with these: it draws
 * the learned mean pulse and the last pulses, the trigger level and the counters, and moves the
 * threshold and gain until the pulses sit well inside the input's range.
 *
 * Both functions take a handle of Mca_Open_Dll. Another module (simulated, serial) answers
 * TESSMUX_ERR_ARGUMENT and leaves the record untouched. Like the device functions they have C
 * linkage, never throw and may be called from any thread.
 */
#ifndef TESSMUX_TESSMUX_AUDIO_H
#define TESSMUX_TESSMUX_AUDIO_H

#include "tessmux.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSMUX_AUDIO_TRACES 8          /* last pulses in a view, at most */
#define TESSMUX_AUDIO_TRACE_SAMPLES 256 /* samples of a trace or of the mean pulse, at most */

/* Verdict of a pulse. */
#define TESSMUX_AUDIO_ACCEPTED 0
#define TESSMUX_AUDIO_PILEUP 1  /* another trigger inside its width */
#define TESSMUX_AUDIO_SHAPE 2   /* shape far from the learned mean pulse */
#define TESSMUX_AUDIO_CLIPPED 3 /* a sample at the input's limit */

/* One pulse as sampled: the signal over the baseline, in percent of the input's full scale, with
 * the polarity taken out (a negative pulse is drawn upwards too); the first pre_trigger samples
 * lie before the trigger. */
typedef struct TessmuxAudioTrace {
    int32_t length;  /* samples used, 0..TESSMUX_AUDIO_TRACE_SAMPLES */
    int32_t verdict; /* TESSMUX_AUDIO_ACCEPTED ... */
    double height;   /* measured height, percent of full scale */
    float samples[TESSMUX_AUDIO_TRACE_SAMPLES];
} TessmuxAudioTrace;

typedef struct TessmuxAudioView {
    /* The settings in use. */
    char device[256]; /* the ALSA capture device */
    int32_t rate;     /* samples per second */
    int32_t bits;     /* 16, 24 or 32 */
    int32_t channel;  /* 0-based */
    int32_t negative; /* 1: pulses go down from the baseline */
    double threshold; /* percent of full scale (0: the noise alone decides) */
    double gain;      /* a full-scale pulse is 4096 * gain on the module's channel scale */
    double shape_tolerance;
    int32_t shaped;  /* 1: heights from the shaping filter */
    int32_t running; /* 1: capturing; 0: the device is gone (the counters are the last seen) */

    /* The signal. */
    int32_t settled;      /* 1: baseline and noise known, the trigger armed */
    int32_t width;        /* samples a pulse takes (and blocks) */
    int32_t pre_trigger;  /* samples of a trace before its trigger */
    int32_t learned;      /* clean pulses in the mean pulse so far */
    double baseline;      /* percent of full scale, of the raw signal */
    double noise;         /* sigma of the trigger's rise, percent of full scale */
    double trigger_level; /* the rise that triggers, percent of full scale */

    /* Counters since the device was opened. */
    uint64_t samples; /* captured */
    uint64_t accepted, pileup, shape, clipped, overruns;

    /* The learned mean pulse, its peak 1 (length 0 until learned), from pre_trigger samples before
     * the trigger; and the last pulses of any verdict, oldest first. */
    int32_t mean_length;
    int32_t trace_count;
    float mean[TESSMUX_AUDIO_TRACE_SAMPLES];
    TessmuxAudioTrace traces[TESSMUX_AUDIO_TRACES];

    /* Pulses closer than the input can tell apart are seen as one pulse of their summed height.
     * The pulse processor estimates how often from the intervals between its triggers (since it
     * last started): the rate of the pulses at the input, the resolving time, the share of the
     * accepted pulses that are two pulses seen as one (percent; -1 while not yet known) and, when
     * that share is above 1 %, a sentence saying so for the user (else empty). */
    double pulse_rate;   /* pulses per second */
    double resolving_us; /* closer pulses are seen as one */
    double unresolved;   /* percent of the accepted pulses */
    char unresolved_warning[320];
} TessmuxAudioView;

/* Fills the view of the open sound-card module. Returns 0, TESSMUX_ERR_ARGUMENT for a null view
 * or a module that is not a sound card, TESSMUX_ERR_HANDLE for an unknown handle,
 * TESSMUX_ERR_DEVICE when the device service cannot be reached. */
TESSMUX_API int16_t Tessmux_Audio_View(int16_t handle, TessmuxAudioView* view);

/* The settings a sound-card module takes while it runs. Device, rate, sample size and channel
 * need the module opened again with a changed device file entry. */
typedef struct TessmuxAudioSettings {
    int32_t negative;       /* 1: pulses go down */
    double threshold;       /* percent of full scale, 0..50 */
    double gain;            /* 0.01..100 */
    double shape_tolerance; /* 0..1, 0: no shape check */
} TessmuxAudioSettings;

/* Changes the pulse settings of the open sound-card module. A changed polarity, threshold or
 * shape tolerance starts the pulse processor again (the mean pulse is learned anew; the samples
 * it had not decided on count as dead time, so live time stays exact); a changed gain applies to
 * the pulses from then on. The device file is not changed: the next open takes its entry.
 * Returns 0, TESSMUX_ERR_ARGUMENT for a null record, values out of range or a module that is not
 * a sound card, or another negative result as Tessmux_Audio_View. */
TESSMUX_API int16_t Tessmux_Audio_Set(int16_t handle, const TessmuxAudioSettings* settings);

#ifdef __cplusplus
}
#endif

#endif /* TESSMUX_TESSMUX_AUDIO_H */
