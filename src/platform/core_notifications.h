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

// The keys of those notifications' user information, for whoever posts one and whoever reads it.
namespace brio::core_notification::info {

inline constexpr char Width[] = "width";
inline constexpr char Height[] = "height";
inline constexpr char Meta[] = "meta";
inline constexpr char SeiPayloadType[] = "seiPayLoadType";
inline constexpr char StreamType[] = "stream_type";
inline constexpr char StallTime[] = "stall_time";
/// The header lines of `ResponseHeadersDidGet`.
inline constexpr char HeaderLines[] = "info";
inline constexpr char Bitrate[] = "bitrate";
inline constexpr char Identifier[] = "identifier";
/// Of `AudioDevice`: 1 when the device is gone.
inline constexpr char DeviceType[] = "type";
inline constexpr char Trace[] = "trace";
/// The new play speed of `PlayspeedDidChange`.
inline constexpr char NewValue[] = "new";
inline constexpr char ParameterSet[] = "parameter_set";
inline constexpr char NoRenderType[] = "norender_type";
inline constexpr char Timestamp[] = "timestamp";
inline constexpr char VQScoreResult[] = "vqscore_result";
inline constexpr char AudioMetricResult[] = "audioMetricResult";
inline constexpr char AudioMetricAfterEffect[] = "audioMetricAfterEffect";
/// Of `DummyLiveMessage`.
inline constexpr char MessageId[] = "id";

}  // namespace brio::core_notification::info
