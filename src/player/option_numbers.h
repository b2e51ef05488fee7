#pragma once

#include "player/option.h"

// The option numbers whose meaning the library knows, by number. Key names of a stream's SDK parameters are kept
// as they are ("EnableSkipFlvNullTag"), so that a parameter and its option are found by the same word. What a
// value does inside the core is the core's business; these names say what the library puts there.
//
// Unless a line says otherwise the value is a number (a boolean is 0 or 1) or, for string options, a text.

namespace brio::option {

inline constexpr OptionId IgnoreVideoBuffering = 2;
inline constexpr OptionId FpsProbeSize = 4;
inline constexpr OptionId NetworkTimeout = 5;
inline constexpr OptionId AdaptedWatermark = 6;
inline constexpr OptionId StartPlayAudioBufferThreshold = 7;
inline constexpr OptionId BufferingEndIgnoreVideo = 8;
inline constexpr OptionId AdvancedBufferingCheck = 9;
/// The audio output device; 10 is "no output", which prepare-to-play leaves alone.
inline constexpr OptionId AudioRenderDeviceType = 10;
inline constexpr OptionId WqcodecDropNalu = 11;
inline constexpr OptionId TcpFastOpen = 12;
inline constexpr OptionId LastVideoRenderTimestamp = 13;
inline constexpr OptionId LastAudioRenderTimestamp = 14;
/// A `Rect`; null for none. Handed to the core on the work queue.
inline constexpr OptionId VideoCropArea = 15;
/// A `PacketCallback`.
inline constexpr OptionId PacketDidReceive = 16;
/// A `MediaInfoCallback`, called for each frame about to be rendered.
inline constexpr OptionId FrameWillRender = 17;
/// A 64-bit time stamp, handed over by address.
inline constexpr OptionId FrameDroppingTerminatedDts = 18;
inline constexpr OptionId FrameDroppingDtsMaxDiff = 19;
inline constexpr OptionId VideoAutoCrop = 20;
inline constexpr OptionId AudioPool = 21;
inline constexpr OptionId RenderStall = 22;
inline constexpr OptionId QuicConfigCached = 23;
inline constexpr OptionId ChloCount = 24;
/// 1 while super resolution runs.
inline constexpr OptionId VideoProcessing = 25;
inline constexpr OptionId SuperResolutionWidth = 27;
inline constexpr OptionId SuperResolutionHeight = 28;
inline constexpr OptionId UdpRealSpeed = 32;
inline constexpr OptionId QuicSdkVersion = 33;
/// The path of the transport's saved configuration file.
inline constexpr OptionId SaveScfgPath = 34;
inline constexpr OptionId CheckSilenceInterval = 35;
inline constexpr OptionId CertVerify = 36;
inline constexpr OptionId VideoDeviceWaitStart = 37;
inline constexpr OptionId VideoDeviceWaitEnd = 38;
/// The variant's format, as text.
inline constexpr OptionId AbrFormat = 39;
inline constexpr OptionId AbrEnabled = 40;
inline constexpr OptionId QuicOpenResult = 42;
inline constexpr OptionId StartRenderIgnoreWindowSize = 43;
inline constexpr OptionId InitMTU = 44;
inline constexpr OptionId MTUDiscovery = 45;
inline constexpr OptionId InitRtt = 46;
inline constexpr OptionId MaxCryptoRetransmissions = 47;
inline constexpr OptionId MaxCryptoRetransmissionTimeMs = 48;
inline constexpr OptionId MaxRetransmissions = 49;
inline constexpr OptionId MaxRetransmissionTimeMs = 50;
inline constexpr OptionId MaxAckDelay = 51;
inline constexpr OptionId MinReceivedBeforeAckDecimation = 52;
inline constexpr OptionId PadHello = 53;
inline constexpr OptionId FixWillingAndAbleToWrite = 54;
inline constexpr OptionId FixProcessTimer = 55;
inline constexpr OptionId QuicReadBlockTimeout = 56;
inline constexpr OptionId QuicReadBlockMode = 57;
/// 1 when the protocol is QUIC over plain UDP ("quicu").
inline constexpr OptionId QuicU = 58;
inline constexpr OptionId FixStreamFinAndRst = 59;
inline constexpr OptionId QuicVersion = 60;
inline constexpr OptionId QuicTimerVersion = 61;
inline constexpr OptionId QuicConfigOptimize = 62;
inline constexpr OptionId QuicSessionReceiveWindow = 63;
inline constexpr OptionId QuicStreamReceiveWindow = 64;
/// Compact JSON text.
inline constexpr OptionId QuicParams = 65;
inline constexpr OptionId QuicRejectCount = 66;
inline constexpr OptionId QuicRejectReasons = 67;
inline constexpr OptionId SkipBufferingBeforeFirstFrame = 68;
inline constexpr OptionId ProtocolDowngrade = 69;
inline constexpr OptionId CertVerifyDetail = 70;
inline constexpr OptionId CertVerifyFailed = 71;
inline constexpr OptionId ProtocolRetryTimes = 72;
/// Compact JSON text.
inline constexpr OptionId AvphParams = 73;
/// Compact JSON text.
inline constexpr OptionId HttpxParams = 74;
inline constexpr OptionId H2ContextStartCost = 75;
inline constexpr OptionId H2Reused = 76;
inline constexpr OptionId ForceDecodeSwitch = 77;
inline constexpr OptionId ForceDecodeMsGaps = 78;
inline constexpr OptionId ForceRenderMsGaps = 79;
/// The negation of "video rendering allowed".
inline constexpr OptionId VideoRenderingDisabled = 80;
/// A raw pointer to the core log hook, or null. Handed to the core once per process, at player creation.
inline constexpr OptionId CoreLogHook = 81;
inline constexpr OptionId AudioVolumeBalance = 82;
inline constexpr OptionId AudioVolumeBalancePregain = 83;
inline constexpr OptionId AudioVolumeBalanceThreshold = 84;
inline constexpr OptionId AudioVolumeBalanceRatio = 85;
inline constexpr OptionId AudioVolumeBalancePredelay = 86;
inline constexpr OptionId PtsSyncedSeiNotification = 87;
/// Read back: the picture's area, packed into 64 bits.
inline constexpr OptionId PackedVideoArea = 88;
/// Read back: the crop area, packed into 64 bits.
inline constexpr OptionId PackedVideoCropArea = 89;
inline constexpr OptionId StallCounter = 90;
/// "live_pull" for a pull stream.
inline constexpr OptionId PlayScene = 92;
/// 2 for the second RTC play mode.
inline constexpr OptionId RtcPlayMode = 93;
inline constexpr OptionId RtcStatisticsInfo = 97;
// Read back: the milestones of an RTS connection, milliseconds since 1970.
inline constexpr OptionId RtsInitializationFinished = 98;
inline constexpr OptionId RtsDnsAnalysisEnd = 99;
inline constexpr OptionId RtsTcpConnectEnd = 100;
inline constexpr OptionId RtsSignalTLSHandshakeFinished = 101;
inline constexpr OptionId RtsSignalOfferSent = 102;
inline constexpr OptionId RtsTcpFirstPacketEnd = 103;
inline constexpr OptionId RtsSignalAnswerUpdated = 104;
inline constexpr OptionId RtsIceConnected = 106;
/// "<audio series>|<video series>".
inline constexpr OptionId RtmRenderSeries = 109;
/// No row: cached for callers, never sent. 1 asks for the mini SDP form of an RTS URL.
inline constexpr OptionId MiniSdp = 111;
/// No row: cached for callers, never sent. 1 (the default) plays an HTTPS SDP URL over HTTP.
inline constexpr OptionId SdpOverHttp = 112;
/// The server address of an RTS stream, whose URL keeps its host name.
inline constexpr OptionId RtsPeerAddress = 113;
inline constexpr OptionId RtsPreloading = 120;
/// Read back: 1 once an RTS preload has its answer.
inline constexpr OptionId RtsPreloadResult = 121;
/// 1 while super resolution is off.
inline constexpr OptionId SuperResolutionDisabled = 126;
/// A `MediaInfoCallback`, called for each packet received.
inline constexpr OptionId PacketWithInfoDidReceive = 127;
inline constexpr OptionId BufferingQueueFull = 128;
inline constexpr OptionId HurryMillisecond = 129;
inline constexpr OptionId SlowMillisecond = 130;
inline constexpr OptionId AvStack = 131;
/// Also the public "kernel open fail retry" property.
inline constexpr OptionId ClosePlayRetry = 132;
inline constexpr OptionId DecodeMultiSei = 133;
inline constexpr OptionId NotifySeiImmediatelyBeforeFirstFrame = 134;
inline constexpr OptionId AudioGraphPool = 135;
inline constexpr OptionId MarkingParsedSei = 136;
inline constexpr OptionId AVPHVideoProbesize = 137;
inline constexpr OptionId AVPHVideoMaxDuration = 138;
inline constexpr OptionId AVPHAudioProbesize = 139;
inline constexpr OptionId AVPHAudioMaxDuration = 140;
inline constexpr OptionId AVPHOpenVideoFirst = 141;
inline constexpr OptionId AVPHMaxAVDiff = 142;
inline constexpr OptionId AVPHAutoReopen = 143;
inline constexpr OptionId AVPHAutoExit = 144;
inline constexpr OptionId AVPHVideoDiffThreshold = 145;
inline constexpr OptionId AVPHReadRetryCount = 146;
inline constexpr OptionId AVPHReadErrorExit = 147;
inline constexpr OptionId AvphStreamInfo = 148;
inline constexpr OptionId EnableSkipFindUnnecessaryStream = 149;
inline constexpr OptionId AudioRequestCdnCached = 150;
inline constexpr OptionId VideoRequestCdnCached = 151;
inline constexpr OptionId AudioRequestTimeToSource = 152;
inline constexpr OptionId VideoRequestTimeToSource = 153;
inline constexpr OptionId AudioRequestTimeForCdn = 154;
inline constexpr OptionId VideoRequestTimeForCdn = 155;
inline constexpr OptionId CmafFastOpen = 162;
inline constexpr OptionId VideoMpdRefresh = 163;
inline constexpr OptionId EnableSkipFlvNullTag = 164;
inline constexpr OptionId EnableGetTimeOptimize = 165;
// Read back: when the HTTP request of the stream was sent and its response arrived, milliseconds since 1970.
inline constexpr OptionId HttpRequestFinish = 178;
inline constexpr OptionId HttpResponseFinish = 179;
inline constexpr OptionId CmafSkipInitSection = 181;
inline constexpr OptionId CmafStartSeqNoDiff = 182;
/// Compact JSON text.
inline constexpr OptionId CmafParams = 183;
inline constexpr OptionId CmafVideoRequestLog = 184;
inline constexpr OptionId CmafAudioRequestLog = 185;
/// Latency catch-up: 0 turns it on; -1 (the default) leaves it off.
inline constexpr OptionId HurryType = 186;
inline constexpr OptionId HurryTime = 187;
inline constexpr OptionId HurrySpeed = 188;
inline constexpr OptionId SlowTime = 189;
inline constexpr OptionId SlowSpeed = 190;
inline constexpr OptionId DroppingDtsRollbackFrame = 191;
/// Goes to the render view rather than the core.
inline constexpr OptionId HandleBackgroundInAvView = 192;
inline constexpr OptionId SkipSetSameWindow = 193;
inline constexpr OptionId CacheVoiceId = 194;
inline constexpr OptionId EnableLLASHFastOpen = 195;
inline constexpr OptionId EnableABRCheckEnhance = 196;
inline constexpr OptionId ABRCheckInterval = 197;
inline constexpr OptionId ABRMethod = 198;
inline constexpr OptionId ABRBufferThreshold = 199;
inline constexpr OptionId SwitchCost = 200;
inline constexpr OptionId DecodeSEIEnabled = 201;
inline constexpr OptionId IgnoreBackgroundRenderStall = 202;
inline constexpr OptionId EnableDemuxerStall = 203;
inline constexpr OptionId EnableDecoderStall = 204;
inline constexpr OptionId DemuxerStallThreshold = 205;
inline constexpr OptionId DecoderStallThreshold = 206;
inline constexpr OptionId AudioClockOffset = 207;
inline constexpr OptionId EnableAsync = 208;
/// The stream's own key. Never shown in a description.
inline constexpr OptionId StreamKey = 209;
inline constexpr OptionId SocketReceiveBufferSize = 210;
inline constexpr OptionId ABRBitrate4UpCeiling = 212;
inline constexpr OptionId ABRLowThreshold = 213;
inline constexpr OptionId ABRHighThreshold = 214;
inline constexpr OptionId QzMPDnsParseEnable = 215;
inline constexpr OptionId QzMPDnsParseTimeout = 216;
/// A raw pointer to a `KRPAudioWrapper`, or null to remove it.
inline constexpr OptionId AudioWrapper = 217;
inline constexpr OptionId CmafOptimizeRetry = 218;
inline constexpr OptionId AbrSwitchAction = 219;
inline constexpr OptionId VideoRenderStallThreshold = 220;
inline constexpr OptionId AudioRenderStallThreshold = 221;
inline constexpr OptionId NotifyCompletedImmediately = 222;
inline constexpr OptionId CmafSkipFindAudioStreamInfo = 223;
inline constexpr OptionId ABROptimumStartupBiterateEnabled = 224;
inline constexpr OptionId RecommendBitrate = 225;
inline constexpr OptionId AbrStartupBitrate = 226;
inline constexpr OptionId CmafUpdateMpdAsync = 227;
inline constexpr OptionId DurationOfStartAutoSpeed = 228;
inline constexpr OptionId NoVARenderThreshold = 229;
inline constexpr OptionId ZephVC1SoftwareDecodeForbidden = 230;
inline constexpr OptionId FallbackSoftwareDecode = 231;
inline constexpr OptionId ABRUpgradeTimeThresholdInMilliseconds = 232;
inline constexpr OptionId ABRBandwidthDownParameter = 234;
inline constexpr OptionId CmafSegmentSyncThreshold = 235;
inline constexpr OptionId CodecFallbackErrorSolverEnable = 236;
inline constexpr OptionId ABRRebufferPenalty = 237;
inline constexpr OptionId ABRTargetBuffer = 238;
inline constexpr OptionId ABRSafeBuffer = 239;
inline constexpr OptionId ABRKpForPID = 240;
inline constexpr OptionId ABRKiForPID = 241;
inline constexpr OptionId ABRKdForPID = 242;
inline constexpr OptionId ABRCounterThreshold = 243;
inline constexpr OptionId StreamVoiceDBEnable = 244;
/// Read back: the audio level in dB.
inline constexpr OptionId AudioDecibel = 245;
inline constexpr OptionId SocketErrorCode = 251;
inline constexpr OptionId SocketErrorType = 252;
inline constexpr OptionId IgnoreAudioInterruption = 253;
inline constexpr OptionId EnableChangeStartPlayBufferAdvance = 254;
inline constexpr OptionId FindStreamProbeSize = 255;
inline constexpr OptionId FindStreamProbeDuration = 256;
/// A `BinarySeiCallback`.
inline constexpr OptionId BinarySeiDidReceive = 257;
inline constexpr OptionId EnableCloseVtbCodecAsync = 258;
/// 0 compressor, 2 loudness normalisation, 3 normalisation by SEI only, 8 model-based.
inline constexpr OptionId AudioBalanceType = 259;
/// The item's target loudness; the manager keeps it on the item instead of forwarding it.
inline constexpr OptionId AudioBalanceTargetLufs = 260;
inline constexpr OptionId AudioBalanceKnee = 261;
inline constexpr OptionId PlayerFastStop = 262;
// Read back: the start-up milestones of the stream's input, milliseconds since 1970.
inline constexpr OptionId PlayerOpenInputStart = 264;
inline constexpr OptionId HttpOpenStart = 265;
inline constexpr OptionId TransOpenStart = 266;
inline constexpr OptionId PlayerDnsAnalysisStart = 267;
inline constexpr OptionId SocketCreateEnd = 268;
/// Read back: above 0 when the address came from a redirect. Set to 0 at every prepare-to-play.
inline constexpr OptionId Redirected = 269;
inline constexpr OptionId RedirectUrl = 270;
inline constexpr OptionId NetworkClass = 271;
inline constexpr OptionId AOutletFastStopEnable = 272;
inline constexpr OptionId VOutletFastStopEnable = 273;
inline constexpr OptionId AGraphFastStopEnable = 274;
inline constexpr OptionId ADecoderFastStopEnable = 275;
inline constexpr OptionId VDecoderFastStopEnable = 276;
inline constexpr OptionId ReaderFastStopEnable = 277;
inline constexpr OptionId PlayerPostPauseAfterClose = 278;
inline constexpr OptionId NeedCheckDropAudio = 279;
inline constexpr OptionId EnableSetDrawableSize = 280;
/// A raw pointer to a `KRPVideoWrapper`, or null to remove it.
inline constexpr OptionId VideoWrapper = 281;
inline constexpr OptionId Hdr10Render = 283;
/// Goes to the render view rather than the core.
inline constexpr OptionId Hdr10ViewRender = 284;
/// The core's own ABR.
inline constexpr OptionId PlayerAbr = 285;
inline constexpr OptionId LLASHTargetBitrate = 286;
inline constexpr OptionId SmoothSwitching = 287;
/// A `TextCallback` with ABR decisions.
inline constexpr OptionId AbrDecisionInfo = 290;
inline constexpr OptionId AbrDecisionMaxRecordCount = 291;
inline constexpr OptionId FindStreamInfoCost = 292;
inline constexpr OptionId RequestUrl = 293;
inline constexpr OptionId PrevVideoBufferTime = 294;
inline constexpr OptionId PrevAudioBufferTime = 295;
inline constexpr OptionId SmoothSwitchBufferThreshold = 296;
/// Read back: the core's debug state; 0 and 9 mean "none".
inline constexpr OptionId PlayerDebugState = 297;
inline constexpr OptionId EnableCompareDrawableWithWindow = 298;
inline constexpr OptionId LoudnormBySei = 299;
inline constexpr OptionId SourceLoudness = 300;
/// A linear amplitude.
inline constexpr OptionId SourcePeak = 301;
inline constexpr OptionId SuggestSendingRate = 303;
inline constexpr OptionId SuggestSendingBandwidth = 304;
inline constexpr OptionId QuicReportCcreTagInChlo = 305;
inline constexpr OptionId QuicReportSsrTagInChlo = 306;
inline constexpr OptionId QuicReportIrttTagInChlo = 307;
inline constexpr OptionId QuicReportCctkTagInChlo = 308;
inline constexpr OptionId QuicReportNtypTagInChlo = 309;
inline constexpr OptionId QuicReportCcfbTagInShlo = 310;
inline constexpr OptionId QuicReportCctkFrameData = 311;
inline constexpr OptionId EnableHandleResolutionChange = 312;
/// A `StrategyParamsCallback`.
inline constexpr OptionId LiveStrategyParams = 315;
inline constexpr OptionId EnableABRUsePredictBandwidth = 316;
inline constexpr OptionId HurryInterval = 317;
inline constexpr OptionId HurryOnceMax = 318;
inline constexpr OptionId HurryCacheType = 319;
inline constexpr OptionId HurrySkipStart = 320;
inline constexpr OptionId HurryStopType = 321;
inline constexpr OptionId EnableBufferDataMs = 322;
/// Also the public "default buffering end" property.
inline constexpr OptionId BufferDataMs = 323;
/// Read back: the bitrate the core's ABR plays.
inline constexpr OptionId CurrentVideoBitrate = 324;
inline constexpr OptionId QuicReportJccoTagInChlo = 325;
inline constexpr OptionId BufferingStartIDLTime = 326;
inline constexpr OptionId EnableSkipOnBufferingEnd = 327;
inline constexpr OptionId MinBufferStopDrop = 328;
inline constexpr OptionId MaxDropFrameCost = 329;
inline constexpr OptionId EnableCheckDropTimeCost = 330;
/// A `TextCallback` with SEI, called as soon as the SEI is parsed.
inline constexpr OptionId SeiImmediately = 331;
inline constexpr OptionId EnableFixPtsShift = 332;
inline constexpr OptionId EnableMinMagFilterNearest = 333;
inline constexpr OptionId DropFrameThresholdMs = 334;
inline constexpr OptionId AudioSampleRate = 335;
inline constexpr OptionId AudioChannels = 336;
inline constexpr OptionId EnableCheckAudioBind = 337;
inline constexpr OptionId AudioProcessorSuspended = 338;
inline constexpr OptionId AudioProcessorInPlaying = 339;
inline constexpr OptionId AudioOutput = 340;
inline constexpr OptionId RtsFirstVideoPacketTime = 341;
inline constexpr OptionId RtsFirstAudioPacketTime = 342;
inline constexpr OptionId FirstVideoFrameToDecodeTime = 343;
inline constexpr OptionId FirstAudioFrameToDecodeTime = 344;
inline constexpr OptionId EnableOptimizeLivePtsRollback = 347;
inline constexpr OptionId EnableSplitStream = 348;
inline constexpr OptionId QuicConnectionId = 349;
inline constexpr OptionId H2RaceResult = 350;
/// The second race result of a CMAF play.
inline constexpr OptionId CmafH2RaceResult = 351;
inline constexpr OptionId HurryDelayIncThreshold = 352;
inline constexpr OptionId MetaDataInfo = 353;
inline constexpr OptionId SkipLoudnorm = 354;
inline constexpr OptionId EnableCloseIOImmediately = 355;
inline constexpr OptionId CloseIOCost = 356;
inline constexpr OptionId EnableAccurateSleepForDummyVoice = 357;
inline constexpr OptionId EnableHttpKeepOriginHost = 358;
/// No row; the manager's: 1 room play starts, 2 it ends.
inline constexpr OptionId RoomStateChange = 359;
/// Read back: when the stream's information was found, milliseconds since 1970.
inline constexpr OptionId StreamInfoFindEnd = 360;
/// Read back: above 0 once a video frame was rendered.
inline constexpr OptionId VideoFrameRendered = 361;
inline constexpr OptionId FlvTagBasedSpeed = 362;
inline constexpr OptionId EstimatedBandwidth = 363;
inline constexpr OptionId EstimatedBandwidthStandardDeviation = 364;
inline constexpr OptionId BandwidthSamplesStandardDeviation = 365;
inline constexpr OptionId FLVTagBaseSpeedEnable = 366;
inline constexpr OptionId FLVTagBaseSpeedEnableAudioTag = 367;
inline constexpr OptionId FLVTagBaseSpeedUpdateInterval = 368;
inline constexpr OptionId BandwidthSamplesAverage = 369;
inline constexpr OptionId RtcSessionId = 370;
/// A trait object holding a `DrawByPassTrait`.
inline constexpr OptionId DrawByPassTrait = 373;
/// A trait object holding a `ProxyAudioTrait`.
inline constexpr OptionId ProxyAudioTrait = 374;
inline constexpr OptionId SuperResolutionSuccessRate = 375;
inline constexpr OptionId SuperResolutionCost = 376;
/// No row; the manager's: a dictionary for the cross-talk record.
inline constexpr OptionId CrossTalkInfo = 377;
/// No row; the manager's.
inline constexpr OptionId RealAutoResolution = 378;
inline constexpr OptionId DropFrameByUser = 380;
inline constexpr OptionId DropFrameRate = 381;
inline constexpr OptionId DropFrameMinFps = 382;
inline constexpr OptionId VVCLowLatency = 383;
inline constexpr OptionId VVCNalsizeCheck = 384;
inline constexpr OptionId VVCWppMode = 385;
inline constexpr OptionId VVCThreadNum = 386;
inline constexpr OptionId VVCParallelFrames = 387;
inline constexpr OptionId VVCAdvancedSimd = 388;
inline constexpr OptionId VVCMaxFps = 389;
inline constexpr OptionId EnableYUV420PVideoProcessor = 390;
inline constexpr OptionId StartPlayAudioBufferWaitTime = 391;
inline constexpr OptionId ContainerFps = 392;
/// No row; the manager's.
inline constexpr OptionId CloseAsync = 393;
inline constexpr OptionId LiveBalanceModelPath = 394;
/// No row; the manager's.
inline constexpr OptionId AudioSessionCategory = 395;
/// No row; the manager's.
inline constexpr OptionId UsingCellular = 396;
/// No row; the manager's.
inline constexpr OptionId SwitchToCellular = 397;
/// No row; the manager's.
inline constexpr OptionId SwitchToDefault = 398;
/// The cellular interface a play is bound to; 0 for none.
inline constexpr OptionId CellularInterfaceIndex = 399;
/// Read back as type 18: 3, 8 and 10 are errors.
inline constexpr OptionId VQScoreState = 400;
inline constexpr OptionId VQScoreErrorMessage = 401;
inline constexpr OptionId RenderMirror = 402;
inline constexpr OptionId EnableSoftSrGetRuntimeConfig = 403;
/// The request identifier OR (bitrate << 32), or 0; handed over by address.
inline constexpr OptionId LLASHSwitchRequest = 404;
inline constexpr OptionId AudioOutletLevel = 405;
inline constexpr OptionId AudioRMSMonitor = 406;
inline constexpr OptionId AudioDecoderLevel = 407;
inline constexpr OptionId AudioLoudnessStrategy3NoiseGateCompressRatio = 408;
inline constexpr OptionId ShortTermLoudness = 409;
inline constexpr OptionId MomentaryLoudness = 410;
inline constexpr OptionId WindowLoudness = 411;
inline constexpr OptionId WindowPeak = 412;
inline constexpr OptionId AudioLoudnessStrategy3 = 413;
inline constexpr OptionId AudioLoudnessStrategy3DrcCompressorRatio = 414;
inline constexpr OptionId AudioLoudnessStrategy3IsFixedDrcCompressorRatio = 415;
inline constexpr OptionId AudioLoudnessStrategy3GainSmoothingInSeconds = 416;
inline constexpr OptionId AudioLoudnessStrategy3LimiterMakeupGain = 417;
inline constexpr OptionId AudioLoudnessStrategy3MaxGain = 418;
inline constexpr OptionId PlayerPostPrepare = 419;
inline constexpr OptionId PlayerPostPrepareCallStartMoment = 420;
inline constexpr OptionId AudioMetricBeforeAE = 421;
inline constexpr OptionId AudioMetricAfterAE = 422;
inline constexpr OptionId AudioMetricModelPath = 423;
inline constexpr OptionId AudioMetricDetect = 425;  // 1 asks the core to measure the audio now
inline constexpr OptionId AudioMetricDetectBufferTime = 426;
inline constexpr OptionId AudioMetricResultBeforeAE = 427;
inline constexpr OptionId AudioMetricResultAfterAE = 428;
inline constexpr OptionId AudioMetricUsePoolHandle = 429;
inline constexpr OptionId LiveBalanceUsePoolHandle = 430;
/// One session of the auto-test script, as compact JSON text.
inline constexpr OptionId AutoTestSession = 10001;

// Raw core keys.

inline constexpr OptionId EnableCPPZEPHVC2CodecOpt = 40073;
inline constexpr OptionId EnableAudioGraphRefactor = 40099;
inline constexpr OptionId EnableInitPxfAsync = 42008;
inline constexpr OptionId FLVTagBaseSpeedUpperBound = 42028;
inline constexpr OptionId FLVTagBaseSpeedLowerBound = 42029;
inline constexpr OptionId FLVTagBaseSpeedWindowLength = 42030;
inline constexpr OptionId EnableFLVDummyABR = 42076;
inline constexpr OptionId EnablePixelFormatFullRange = 42100;
inline constexpr OptionId PreprocessAudioEffectType = 42110;
inline constexpr OptionId EnableLLashShutdownInStop = 42111;
/// Whether the player was created ahead of its play; 0 after each core prepare.
inline constexpr OptionId PreCreatedPlayer = 42508;
inline constexpr OptionId DisableALGOSEI = 42510;
inline constexpr OptionId ResetCodecWithSideDataEnabled = 42511;
inline constexpr OptionId BinarySei = 42512;
inline constexpr OptionId PXFSRNewInterface = 42801;

// The second numbering: the stream-IO proxy, the network and the manager's own values.

inline constexpr OptionId PcdnEnabled = 50000;
inline constexpr OptionId PcdnWatchThreshold = 50001;
inline constexpr OptionId PcdnH2pCache = 50002;
inline constexpr OptionId PcdnAndFlvAdapt = 50003;
/// A raw pointer: the stream-IO proxy's protocol handle.
inline constexpr OptionId FerrowProtocolHandle = 50005;
/// The audio buffered, in milliseconds, told to the stream-IO module every 0.3 s while it serves the play.
inline constexpr OptionId FerrowRealTimeData = 50008;
// Told to the stream-IO module, with the value 1, when a stall starts and when it ends.
inline constexpr OptionId FerrowStallStart = 50009;
inline constexpr OptionId FerrowStallEnd = 50010;
/// The current network type (0 none, 1 Wi-Fi, 2 cellular).
inline constexpr OptionId NetworkType = 50011;
// Read back from the stream-IO module with the live-stream session identifier: its connection milestones
// (milliseconds since 1970), its flows (bytes) and its play times.
inline constexpr OptionId FerrowDnsResolved = 50018;
inline constexpr OptionId FerrowTcpConnected = 50019;
inline constexpr OptionId FerrowFirstPacketArrived = 50020;
/// Whether the play downloads and uploads through PCDN, read back at "play_stop".
inline constexpr OptionId FerrowPcdnDownload = 50022;
inline constexpr OptionId FerrowPcdnUpload = 50023;
/// A raw pointer to the global log bridge.
inline constexpr OptionId GlobalLogCallback = 50024;
inline constexpr OptionId FerrowHttpFlowSize = 50025;
inline constexpr OptionId FerrowP2pFlowSize = 50026;
inline constexpr OptionId FerrowP2pMobileSize = 50027;
/// Read back: the play's PCDN group, a 64-bit integer; 0 and -1 mean none.
inline constexpr OptionId FerrowPcdnGroupId = 50031;
inline constexpr OptionId FerrowHttpIOPlayTime = 50032;
inline constexpr OptionId FerrowP2pIOPlayTime = 50033;
/// Read back: the play's redirect URL, a text.
inline constexpr OptionId FerrowRedirectUrl = 50034;
/// No row; the manager's.
inline constexpr OptionId SpecifiedSceneByLOB = 50035;
/// No row; the manager's.
inline constexpr OptionId PreplayShow = 50036;
/// No row; the manager's.
inline constexpr OptionId PreplayType = 50037;
// No rows; the item's external audio-balance values (floats) and their switches.
inline constexpr OptionId ExternalPregain = 50038;
inline constexpr OptionId ExternalThreshold = 50039;
inline constexpr OptionId ExternalRatio = 50040;
inline constexpr OptionId ExternalPredelay = 50041;
inline constexpr OptionId ExternalPregainEnabled = 50042;
inline constexpr OptionId ExternalThresholdEnabled = 50043;
inline constexpr OptionId ExternalRatioEnabled = 50044;
inline constexpr OptionId ExternalPredelayEnabled = 50045;
/// No row; the item's.
inline constexpr OptionId AudioVolumeBalancePhase2 = 50046;
/// "_session_id=<id>", then "&" and the request's parameters when it has any.
inline constexpr OptionId LLASHRequestParams = 50047;
/// A trait object holding the manager's `QzAVLiveCallback`.
inline constexpr OptionId LiveCallback = 50048;
/// No row; the manager's.
inline constexpr OptionId UserFreeFlowInCellular = 50049;

}  // namespace brio::option
