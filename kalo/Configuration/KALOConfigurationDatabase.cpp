#include "kalo/Configuration/KALOConfigurationDatabase.h"

short KALOConfigurationDatabase::getP2PConnectionPort() const
{
    return 5101;
}

short KALOConfigurationDatabase::getP2PListeningPort() const
{
    return getP2PConnectionPort();
}

unsigned int KALOConfigurationDatabase::getConfiguredRetryCount() const
{
    return static_cast<unsigned int>(getRetryCount());
}
