#pragma once

#include <cstdint>
#include <limits>

#include <brio/export.h>

/// The words that name a variant of a live stream: its source, video codec, container format, transport protocol,
/// resolution and dynamic range. Stream descriptions, options and quality records all use these texts, and every
/// comparison of a variant attribute in the library is made against them.
namespace brio {

/// What an attribute reads as when nothing set it. (Spelled so: stored records and peers carry this text.)
BRIO_EXPORT inline constexpr char kUndefinedTypeValue[] = "Undefied";

// Sources.
BRIO_EXPORT inline constexpr char KRPMediaSourceTypeMain[] = "main";
BRIO_EXPORT inline constexpr char KRPMediaSourceTypeBackup[] = "backup";

// Video codecs.
BRIO_EXPORT inline constexpr char KRPVideoCodecTypeH264[] = "h264";
BRIO_EXPORT inline constexpr char KRPVideoCodecTypeZephVC1[] = "zephvc1";
BRIO_EXPORT inline constexpr char KRPVideoCodecTypeVVC[] = "zephvc2";

// Container formats.
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeFLV[] = "flv";
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeM3U8[] = "hls";
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeCMAF[] = "cmaf";
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeDASH[] = "dash";
/// A synthetic manifest of several renditions of one source, switched smoothly.
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeLLASH[] = "llash";
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeLLS[] = "lls";
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeTSL[] = "tsl";
/// FLV whose audio and video arrive on separate lines.
BRIO_EXPORT inline constexpr char KRPMediaFormatTypeAVPH[] = "avph";

// Transport protocols.
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeTCP[] = "tcp";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeTLS[] = "tls";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeQUIC[] = "quic";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeQUICU[] = "quicu";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeKCP[] = "kcp";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeRTP[] = "rtp";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeH2[] = "h2";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeH2Q[] = "h2q";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeH2QU[] = "h2qu";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeUDPSDP[] = "udpsdp";
BRIO_EXPORT inline constexpr char KRPMediaProtocolTypeQUICSDP[] = "quicsdp";

// Resolutions. "auto" is the adaptive variant whose renditions switch by bitrate; "ao" plays audio only.
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeUnknow[] = "none";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeAuto[] = "auto";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeOrigin[] = "origin";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeLD[] = "ld";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeSD[] = "sd";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeHD[] = "hd";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeFHD[] = "fhd";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeUHD[] = "uhd";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeMD[] = "md";
BRIO_EXPORT inline constexpr char KRPMediaResolutionTypeAudioOnly[] = "ao";

// Dynamic ranges.
BRIO_EXPORT inline constexpr char KRPMediaDRTypeUnkow[] = "none";
BRIO_EXPORT inline constexpr char KRPMediaDRTypeHDR[] = "hdr";
BRIO_EXPORT inline constexpr char KRPMediaDRTypeSDR[] = "sdr";

/// A time-shift lower bound that means "none".
BRIO_EXPORT inline constexpr int64_t kInvalidTimeShiftLowerBound = std::numeric_limits<int64_t>::max();

// The attributes by which two variants are compared.
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertySourceType[] = "sourceType";
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertyVideoCodecType[] = "videoCodecType";
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertyFormatType[] = "formatType";
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertyProtocolType[] = "protocolType";
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertyResolutionType[] = "resolutionType";
/// The variant's options text, compared byte for byte.
BRIO_EXPORT inline constexpr char KRPPlayerItemPreferencesPropertyParams[] = "params";

// The keys of the dictionary a variant is made from.
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyID[] = "ID";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyURL[] = "URL";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyMediaSourceType[] = "MediaSourceType";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyMediaFormatType[] = "MediaFormatType";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyMediaResolutionType[] = "MediaResolutionType";
/// The variant's options as JSON text.
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeySDKParams[] = "SDKParams";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyHTTPHeaders[] = "HTTPHeaders";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeySecretKey[] = "SecretKey";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyAppId[] = "AppId";
BRIO_EXPORT inline constexpr char KRPPreferencesDataKeyCommonOrrinTrace[] = "CommonOrrinInfo";

// Options of a variant that set its start-up cache duration.
BRIO_EXPORT inline constexpr char kSDKQueryFastOpenDuration[] = "FastOpenDuration";
BRIO_EXPORT inline constexpr char kSDKQueryCMAFFastOpenDuration[] = "CmafFastOpenDuration";
BRIO_EXPORT inline constexpr char kSDKQueryUseFastOpenDurationFromSetAPI[] = "UseFastOpenDurationFromSetAPI";
BRIO_EXPORT inline constexpr char kSDKQueryPredictFastOpenDuration[] = "PredictFastOpenDuration";

}  // namespace brio
