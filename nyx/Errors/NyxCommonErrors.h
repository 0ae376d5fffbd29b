#pragma once

// The foundation's error codes. Each constant is the address of its code text, a domain, a "." and
// four digits; errors compare by that address. Other libraries declare their own codes the same way.
class NyxCommonErrors {
public:
    static char const* const FND_none;
    static char const* const FND_commonUnknownError;
    static char const* const FND_commonInvalidParameter;
    static char const* const FND_commonOutOfMemory;
    static char const* const FND_commonIndexOutOfRange;
    static char const* const FND_commonArithmeticOverflow;
    static char const* const FND_commonArithmeticUnderflow;
    static char const* const FND_commonDivideByZero;
    static char const* const FND_commonNotSupported;
    static char const* const FND_commonIllegalBase64CharInInput;
    static char const* const FND_commonTruncatedBase64Input;
    static char const* const FND_fileNotFound;
    static char const* const FND_filePathInvalid;
    static char const* const FND_fileNotWritable;
    static char const* const FND_fileReadPastEndOfFile;
    static char const* const FND_fileStatusError;
    static char const* const FND_netDNSLookupFailure;
    static char const* const FND_netInvalidNetworkAddress;
    static char const* const FND_netConnectionRefused;
    static char const* const FND_netConnectionTimeout;
    static char const* const FND_netConnectionFailure;
    static char const* const FND_netProtocolError;
    static char const* const FND_netConnectionClosed;
    static char const* const FND_netNetworkInterfaceFailure;
    static char const* const FND_netInvalidConnectionString;
    static char const* const FND_netAddressInUse;
    static char const* const FND_netSocketManagerFailure;
    static char const* const FND_netMessageSizeTooLong;
    static char const* const FND_netFailedToConnectToProxy;
    static char const* const FND_netInvalidConnectionState;
    static char const* const FND_localeInvalidSpecification;
    static char const* const FND_uuidGenerationFailure;
    static char const* const FND_streamUnsupportedOperation;
    static char const* const FND_streamClosed;
    static char const* const FND_streamSeekError;
    static char const* const FND_streamReadError;
    static char const* const FND_streamWriteError;
    static char const* const FND_streamBufferSizeMismatch;
    static char const* const FND_threadInsufficientResources;
    static char const* const FND_platformSpecificError;
};
