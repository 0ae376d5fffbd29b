#include "kvb/KVBDouble.h"

NyxSharedPtr<NyxObject> KVBDouble::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBDouble(*this));
}
