#include "kvb/KVBErrors.h"

char const* const KVBErrors::KVB_dataNameInUse = "KVB.0010";
char const* const KVBErrors::KVB_dataIndexOutOfRange = "KVB.0011";
char const* const KVBErrors::KVB_dataChildNodeMustBeNamed = "KVB.0012";
char const* const KVBErrors::KVB_dataNoSuchDescendant = "KVB.0015";
char const* const KVBErrors::KVB_dataNoSuchChild = "KVB.0016";
char const* const KVBErrors::KVB_dataTypeMismatch = "KVB.0017";
char const* const KVBErrors::KVB_serialSignatureMismatch = "KVB.0100";
char const* const KVBErrors::KVB_serialSyntaxError = "KVB.0101";
char const* const KVBErrors::KVB_serialEOF = "KVB.0102";
char const* const KVBErrors::KVB_serialInsufficientData = "KVB.0103";
char const* const KVBErrors::KVB_serialTooDeep = "KVB.0104";
char const* const KVBErrors::KVB_serialNulInKey = "KVB.0105";
char const* const KVBErrors::KVB_genStateError = "KVB.0200";
char const* const KVBErrors::KVB_genEndMapWithoutStart = "KVB.0201";
char const* const KVBErrors::KVB_streamUnsupportedOperation = "KVB.7020";
char const* const KVBErrors::KVB_streamTimeoutReached = "KVB.7021";
char const* const KVBErrors::KVB_streamInvalid = "KVB.7022";
char const* const KVBErrors::KVB_streamError = "KVB.7023";
