#include "kvb/KVBBool.h"

NyxSharedPtr<NyxObject> KVBBool::clone() const
{
    return NyxSharedPtr<NyxObject>(new KVBBool(*this));
}
