#pragma once

// SoundTouch's time stretcher on its own, without the SoundTouch front end. The front end passes every
// sample through its rate transposer even at rate 1 (where it interpolates each sample for nothing,
// more than half of all the stretching work), and we never change the rate there: pitch and playback
// rate are done by our own resampler. The library exports the stretcher, but Debian does not install
// its header, so the few members we call are declared here. The object only ever comes from
// newInstance() and is only ever destroyed through FIFOSamplePipe's virtual destructor; nothing here
// depends on its layout. The start-up check requires the SoundTouch version we were built against.

#include <soundtouch/FIFOSamplePipe.h>

namespace soundtouch {

class TDStretch : public FIFOProcessor {
public:
    static TDStretch* newInstance();
    // Declared only, never defined here: no copy of the library's own may end up in our binary.
    TDStretch();
    ~TDStretch() override;
    TDStretch(const TDStretch&) = delete;
    TDStretch& operator=(const TDStretch&) = delete;

    void setTempo(double newTempo);
    void setChannels(int numChannels);
    void enableQuickSeek(bool enable);
    // Zero sequence or seek window: chosen from the tempo. Negative: left as it is.
    void setParameters(int sampleRate, int sequenceMS, int seekwindowMS, int overlapMS);
};

} // namespace soundtouch
