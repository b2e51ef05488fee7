/*
 * Relays decoded audio and video from the player core to a host object, whose switches decide
 * where each frame goes. Opening audio stores the stream's format in the host, and later writes
 * read the rate and channel count back from it to describe the frames they build. The audio side
 * owns its host, while the video side locks a weak reference for each picture and drops the
 * picture when the lock fails.
 */
#include "player/native_traits.h"

#include "support/log.h"

namespace brio {

namespace {

// The engine hands over 32-bit float samples.
constexpr int32_t kAudioFrameBitDepth = 32;

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Audio

KRPPlayerProxyAudioNativeTrait::KRPPlayerProxyAudioNativeTrait(std::shared_ptr<KRPTraitHost> host)
    : host_(std::move(host)) {}

void KRPPlayerProxyAudioNativeTrait::audioOpen(const QzAudioMediaInfo& info) {
  log::info("KRPPlayerProxyAudioNativeTrait audioOpen");
  if (!host_) return;
  host_->setAudioProcessSampleRate(info.sampleRate);
  host_->setAudioProcessChannels(info.channels);
  host_->setAudioProcessDuration(info.duration);
  if (host_->shouldReportAudioFrame()) host_->willOpenAudioRender(info.sampleRate, info.channels, info.duration);
  if (host_->shouldReportAudioFrameToAudioRecord()) {
    host_->willOpenAudioProcessInAudioRecord(info.sampleRate, info.channels, info.duration);
  }
  host_->setAudioDataChannels(info.channels);
  host_->setAudioDataSampleRate(info.sampleRate);
}

void KRPPlayerProxyAudioNativeTrait::audioWrite(const QzAudioFrameInfo& frame) {
  if (!host_) return;
  // The three switches are independent, so one write can reach the delegate, its audio-record
  // operation and the app's observer, or none of them.
  if (host_->shouldReportAudioFrame()) host_->willProcessAudioFrame(frame.channels, frame.samples, frame.pts);
  if (host_->shouldReportAudioFrameToAudioRecord()) {
    host_->willProcessAudioFrameInAudioRecord(frame.channels, frame.samples, frame.pts);
  }
  if (host_->enableAudioFrameObserver()) {
    // The write itself brings only sample pointers, a sample count and a time stamp, so the frame
    // relies on the format that an earlier audioOpen stored in the host.
    host_->processAudioFrame(std::make_shared<BrioPlayerAudioFrame>(frame.channels, host_->audioDataSampleRate(),
                                                                    host_->audioDataChannels(), frame.samples,
                                                                    kAudioFrameBitDepth, frame.pts));
  }
}

void KRPPlayerProxyAudioNativeTrait::audioClose() { log::info("KRPPlayerProxyAudioNativeTrait audioClose"); }

// ---------------------------------------------------------------------------------------------------------------
// Video

KRPPlayerDrawByPassNativeTrait::KRPPlayerDrawByPassNativeTrait(std::weak_ptr<KRPTraitHost> host)
    : host_(std::move(host)) {}

void KRPPlayerDrawByPassNativeTrait::onDraw(const std::shared_ptr<PixelBuffer>& buffer, int64_t pts) {
  if (!buffer) return;
  const auto host = host_.lock();
  if (!host) return;
  // Runs for each non-null picture while the host lives, whatever the observer switch says, and
  // before the observer gets its frame.
  host->hooking_updateExternalRenderVideoFrame(buffer);
  if (host->enableVideoFrameObserver()) {
    host->processVideoFrame(std::make_shared<BrioPlayerVideoFrame>(buffer, host->videoFormatBufferType(),
                                                                   host->videoFormatPixelFormat(), pts));
  }
}

}  // namespace brio
