#include "kvb/KVBNull.h"

NyxSharedPtr<NyxObject> KVBNull::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBNull(*this));
}
