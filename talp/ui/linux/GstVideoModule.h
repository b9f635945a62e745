// The table of plain functions through which the video player's wrapper drives the
// GStreamer module (gst/, opened on the first video player). Only C types cross it: the
// module links GStreamer but no engine library; the sprite, texture and play events stay on
// the engine's side. Every call is made on the main thread.
#pragma once

#include <cstddef>

extern "C" {

#define TALP_GST_VIDEO_MODULE "talp_gst_video"
#define TALP_GST_VIDEO_MODULE_ENTRY "talp_gst_video_module"
#define TALP_GST_VIDEO_MODULE_VERSION 2

typedef struct TalpVideoPipeline TalpVideoPipeline;

// Pipeline states, as the decoder numbers them.
enum
{
    TALP_VIDEO_NULL = 1,
    TALP_VIDEO_READY = 2,
    TALP_VIDEO_PAUSED = 3,
    TALP_VIDEO_PLAYING = 4
};

// Bus messages the wrapper acts on.
enum
{
    TALP_VIDEO_MESSAGE_NONE = 0,
    TALP_VIDEO_MESSAGE_STATE_CHANGED = 1, // of the pipeline itself: oldState, newState
    TALP_VIDEO_MESSAGE_END_OF_STREAM = 2,
    TALP_VIDEO_MESSAGE_ERROR = 3, // logged by the module
    TALP_VIDEO_MESSAGE_OTHER = 4
};

typedef struct TalpVideoMessage
{
    int type;
    int oldState;
    int newState;
} TalpVideoMessage;

// A decoded frame, RGBA rows of width * 4 bytes; valid until releaseFrame.
typedef struct TalpVideoFrame
{
    const unsigned char* pixels;
    int width;
    int height;
    void* internal;
} TalpVideoFrame;

typedef struct TalpGstVideoModule
{
    int version;
    // Starts GStreamer (once; later calls answer the first result). `log` receives each
    // message line the module writes. Nonzero when it runs.
    int (*start)(void (*log)(int level, const char* line));
    // A player of a URI, or of a file when isFile is nonzero (an absolute path); null,
    // logged, when it cannot be made.
    TalpVideoPipeline* (*open)(int isFile, const char* location);
    // Stops and frees the player; its bus is dropped unread.
    void (*close)(TalpVideoPipeline* pipeline);
    void (*setState)(TalpVideoPipeline* pipeline, int state);
    void (*seek)(TalpVideoPipeline* pipeline, double seconds);
    // Takes the next bus message into *message; zero when there is none.
    int (*nextMessage)(TalpVideoPipeline* pipeline, TalpVideoMessage* message);
    // The newest decoded frame, older ones dropped; zero when none arrived.
    int (*takeFrame)(TalpVideoPipeline* pipeline, TalpVideoFrame* frame);
    void (*releaseFrame)(TalpVideoFrame* frame);
} TalpGstVideoModule;

// The one function the module exports, named TALP_GST_VIDEO_MODULE_ENTRY.
typedef const TalpGstVideoModule* (*TalpGstVideoModuleEntry)(void);

} // extern "C"
