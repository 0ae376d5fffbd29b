#include "kvb/KVBByteSource.h"

#include "kvb/KVBErrors.h"

int KVBByteSource::length(NyxError& error)
{
    if (!KVBErrors::isSet(error))
        error = NyxError(KVBErrors::KVB_streamUnsupportedOperation);
    return -1;
}
