#pragma once

#include <cstdint>

// The keys of the player core (`QzAVPlayer::setValue`, `getIntValue` and their kin), by name. The option table
// (player/option_table.cpp) maps numbered options to these; a key not listed here is still stored by the engine and
// read back as set, but nothing acts on it.
//
// Times are milliseconds since 1970 and read 0 until reached; durations are milliseconds unless a line says
// otherwise; sizes are bytes.

namespace brio::core_key {

// What the engine measures of the stream it plays.
inline constexpr int32_t VideoWidth = 2;
inline constexpr int32_t VideoHeight = 3;
/// The maximum cache duration, in seconds, as the library stored it; read back by the library.
inline constexpr int32_t MaxCacheDuration = 20;
inline constexpr int32_t BytesTransferred = 21;
inline constexpr int32_t BytesPlayed = 22;
/// Bytes a second, over the last second.
inline constexpr int32_t DownloadSpeed = 24;
/// The playback speed, a float.
inline constexpr int32_t PlaybackSpeed = 38;
/// Non-zero shows the picture mirrored, left and right swapped.
inline constexpr int32_t RenderMirror = 121;
inline constexpr int32_t DnsResolved = 39;
inline constexpr int32_t TcpConnected = 40;
inline constexpr int32_t FirstPacketArrived = 41;
inline constexpr int32_t FirstVideoPacket = 42;
inline constexpr int32_t FirstAudioPacket = 43;
inline constexpr int32_t FirstVideoFrameDecoded = 44;
inline constexpr int32_t FirstAudioFrameDecoded = 45;
/// 0 AAC, 1 other, -1 none.
inline constexpr int32_t AudioCodec = 62;
/// 0 H.264, 1 H.265, -1 none.
inline constexpr int32_t VideoCodec = 63;
/// The stream's metadata as a JSON object, a string.
inline constexpr int32_t StreamMetaData = 64;
/// Frames rendered a second, a float.
inline constexpr int32_t RenderFps = 65;
inline constexpr int32_t VideoBuffer = 70;
inline constexpr int32_t AudioBuffer = 71;
inline constexpr int32_t AudioRenderDeviceType = 73;
inline constexpr int32_t HardwareDecoderState = 83;  // 1 or -1 while hardware decoding is used or tried
inline constexpr int32_t VideoDeviceOpenStart = 95;
inline constexpr int32_t VideoDeviceOpenEnd = 96;
inline constexpr int32_t AudioDeviceOpenStart = 97;
inline constexpr int32_t AudioDeviceOpenEnd = 98;
/// The most the engine buffers ahead, in seconds.
inline constexpr int32_t MaxCache = 87;
/// 1 opens the stream fast (probing less before the first frame), 0 not.
inline constexpr int32_t FastOpen = 56;
/// The frame rate that the container declares, a float.
inline constexpr int32_t ContainerFps = 102;
/// Audio-only marker that the library may set; reads 0 unless set.
inline constexpr int32_t VideoDisabled = 147;
/// Text describing the presentation times of an audio/video out-of-sync period.
inline constexpr int32_t AVOutSyncPtsInfo = 204;
/// Waited time after the first frame; reads 0 unless set.
inline constexpr int32_t WaitedAfterFirstFrame = 301;
/// The stall counters, as text.
inline constexpr int32_t StallCounters = 326;
inline constexpr int32_t StreamDnsAnalysisStart = 355;
inline constexpr int32_t PlayerOpenInputStart = 357;
inline constexpr int32_t FirstAudioFrameRendered = 361;
/// 1 when the stream has video, -1 when it has none.
inline constexpr int32_t HasVideo = 366;
inline constexpr int32_t HttpOpenStart = 583;
inline constexpr int32_t TransportOpenStart = 584;
inline constexpr int32_t SocketCreateEnd = 585;
/// The time of the last redirect, 0 without one.
inline constexpr int32_t Redirected = 586;
/// The URL of the last redirect, a string.
inline constexpr int32_t RedirectUrl = 590;
inline constexpr int32_t StreamInfoFound = 937;
inline constexpr int32_t HttpRequestSent = 962;
inline constexpr int32_t HttpResponseReceived = 963;
/// The level of the sound, in decibels.
inline constexpr int32_t AudioDecibel = 986;
/// The estimated bandwidth, bits a second, a float.
inline constexpr int32_t EstimatedBandwidth = 999;
/// The time of the video frame last rendered.
inline constexpr int32_t VideoFrameRendered = 1260;

// What the library sets.
/// How the picture is laid out: 0, 1 or 2.
inline constexpr int32_t ImageLayoutType = 29;
/// The time-out of connecting and of each read, in microseconds; 0 or less for none.
inline constexpr int32_t NetworkTimeout = 8;
/// A `PacketCallback`.
inline constexpr int32_t PacketCallback = 310;
/// A `MediaInfoCallback` for each frame about to be rendered.
inline constexpr int32_t FrameCallback = 312;
/// A `MediaInfoCallback` for each packet received, with a dictionary.
inline constexpr int32_t PacketInfoCallback = 328;
/// Latency catch-up and slow-down speeds, floats: the keys of the options `HurrySpeed` and `SlowSpeed`, which the
/// configuration also carries.
inline constexpr int32_t HurrySpeed = 91;
inline constexpr int32_t SlowSpeed = 93;
/// The state of an RTS preload, the key of the option `RtsPreloading`.
inline constexpr int32_t RtsPreloading = 579;
/// Recording the stream to a file: when it starts, seconds since 1970 as decimal text, and 1 to start it.
inline constexpr int32_t RecordStartTime = 16;
inline constexpr int32_t RecordEnabled = 14;
/// A `KRPAudioWrapper*`, or null.
inline constexpr int32_t AudioWrapper = 120;
/// A `KRPVideoWrapper*`, or null.
inline constexpr int32_t VideoWrapper = 194;
/// A `BinarySeiCallback`.
inline constexpr int32_t BinarySeiCallback = 1200;
/// A `TextCallback` for SEI, called as soon as it is parsed.
inline constexpr int32_t SeiImmediatelyCallback = 1250;
/// Adaptive switching on (1) or off.
inline constexpr int32_t AbrEnabled = 319;
/// 1 when the library decides switches itself, so that the engine must not.
inline constexpr int32_t PlayerAbr = 996;
/// The bitrate of the representation to switch to, kbit/s.
inline constexpr int32_t LLASHTargetBitrate = 997;
/// A switch request: a 64-bit bitrate, handed over by address.
inline constexpr int32_t LLASHSwitchRequest = 1802;
/// 1 steps one representation down, 2 one up.
inline constexpr int32_t AbrSwitchAction = 1006;
/// Query parameters to add to the requests of a switch, a string.
inline constexpr int32_t LLASHRequestParams = 1020;
inline constexpr int32_t AudioSampleRate = 50100;
inline constexpr int32_t AudioChannels = 50101;

/// `getIntValueForKeyType` types.
inline constexpr int32_t kTypeVideo = 0;
inline constexpr int32_t kTypeAudio = 1;

/// `QzAVPlayer::loadState`, a set of these flags: nothing known (0) until the input opens, playable from then on,
/// with enough buffered to play on, or stalled.
inline constexpr int64_t kLoadStateUnknown = 0;
inline constexpr int64_t kLoadStatePlayable = 1;
inline constexpr int64_t kLoadStatePlaythroughOK = 2;
inline constexpr int64_t kLoadStateStalled = 4;

/// `AudioRenderDeviceType` that plays no sound: the clock alone paces audio.
inline constexpr int32_t kNoAudioDevice = 10;

}  // namespace brio::core_key

// Process-wide values of the player core's class (`setGlobalValue`), shared by every player of the process. What they
// change is the core's business; these names say what the library puts there.
namespace brio::global_key {

/// 1 while every player of the process is muted. Read only; the library never sets it.
inline constexpr int32_t GlobalMute = 5;
inline constexpr int32_t SetStateInOpenFail = 9;
/// Set to 1 by every new player, and by the app's "ignore GL active" property and stream parameter.
inline constexpr int32_t IgnoreGLActive = 22;
inline constexpr int32_t CheckAudioSession = 29;

}  // namespace brio::global_key
