#pragma once

// The notifications of a player core, by name. The core posts them through the notification centre with itself as
// the sender (the system player posts the video size too); a line says what the user information holds when the
// library reads it. Whoever observes one keeps only those of its own core, except where it says otherwise.

namespace brio::core_notification {

/// {"width", "height"}, numbers.
inline constexpr char VideoSizeChange[] = "QzPlayerVideoSizeChangeNotification";
/// A stream's SEI: {"meta": the text, "seiPayLoadType": `kSeiTextPayloadType` or `kSeiBinaryPayloadType`}.
inline constexpr char VideoMetaInfo[] = "QzPlayerVideoMetaInfoNotification";
inline constexpr char AudioRenderStart[] = "QzPlayerAudioRenderStartNotification";
/// {"stream_type": 1 video, 0 audio, "stall_time": milliseconds}.
inline constexpr char RenderStall[] = "QzPlayerRenderStallNotification";
inline constexpr char DemuxStall[] = "QzPlayerDemuxStallNotification";
inline constexpr char DecodeStall[] = "QzPlayerDecodeStallNotification";
/// {"info": the response's header lines as text}.
inline constexpr char ResponseHeadersDidGet[] = "QzPlayerResponseHeadersDidGetNotification";
/// {"bitrate": the bitrate of the representation a multi-bitrate stream now plays}.
inline constexpr char VideoBitrateChanged[] = "QzPlayerVideoBitrateChangedNotification";
/// {"identifier": the switch request that is done}.
inline constexpr char LLASHSwitchPerformed[] = "QzPlayerLLASHSwitchPerformedNotification";
inline constexpr char PlayspeedDidChange[] = "QzPlayerPlayspeedDidChangeNotification";
inline constexpr char AudioSilenceDetected[] = "QzPlayerAudioSilenceDetected";
inline constexpr char DidReceiveVideoCodecParameterSet[] = "QzPlayerDidReceiveVideoCodecParameterSet";
inline constexpr char NoVARenderBeforeFirstFrame[] = "QzPlayerNoVARenderBeforeFirstFrameNotification";
inline constexpr char NoVARenderStart[] = "QzPlayerNoVARenderStartNotification";
inline constexpr char AVOutsyncStart[] = "QzPlayerAVOutsyncStartNotification";
inline constexpr char AVOutsyncEnd[] = "QzPlayerAVOutsyncEndNotification";
inline constexpr char VQScoreResult[] = "QzPlayerVQScoreResultNotification";
inline constexpr char DidReciveAudioMetricResult[] = "QzPlayerDidReciveAudioMetricResultNotification";
inline constexpr char RtcTraceInfoDidReceive[] = "QzPlayerRtcTraceInfoDidReceiveNotification";
/// About the process's sound device, from any core: every player observes it.
inline constexpr char AudioDevice[] = "QzVideoLiveAudioDeviceNotification";
inline constexpr char DummySessionDidStop[] = "QzPlayerDummySessionDidStopNotification";
inline constexpr char DummyLiveMessage[] = "QzPlayerDummyLiveMessageNotification";

}  // namespace brio::core_notification
