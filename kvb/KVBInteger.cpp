#include "kvb/KVBInteger.h"

NyxSharedPtr<NyxObject> KVBInteger::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBInteger(*this));
}
