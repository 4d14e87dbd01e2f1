/*
 * Counts the frames alive: the constructor adds one, the destructor takes one away.
 */
#include "base/frame.h"

namespace {
int live_frames = 0;
}

TFrame::TFrame(QObject* parent) : QObject(parent) { ++live_frames; }
TFrame::~TFrame() { --live_frames; }
int TFrame::Live_count() { return live_frames; }
