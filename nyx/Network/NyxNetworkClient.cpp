#include "nyx/Network/NyxNetworkClient.h"

NyxNetworkClient::~NyxNetworkClient() = default;
