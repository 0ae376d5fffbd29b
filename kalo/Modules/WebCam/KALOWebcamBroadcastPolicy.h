#pragma once
// The decisions of a running broadcast that follow from its state alone: whether a user's request
// to watch is granted, refused or put to the application's user, and the upload rates that the
// server's upload configuration gives for a frame width, a quality and the connection classes.

#include "kalo/Modules/WebCam/KALOWebcamRecords.h"

#include <optional>

namespace kalo_webcam {

// Who may watch a user that was not invited: 0 asks the application's user, 1 lets everyone, 2
// lets the allowed users and asks about the others; any other mode lets nobody.
enum class Access { Grant, Refuse, Ask };

struct AccessRequest {
    bool invited = false;             // invited users are let in whatever the mode
    int permissionMode = 0;
    bool allowed = false;             // on the list of allowed users
    bool ignoreOtherRequests = false; // in mode 2, refuse the users not allowed instead of asking
    bool canAsk = false;              // there is an application observer to ask
};
Access decideAccess(AccessRequest const& request);

// The quality levels of the configuration's tables.
int clampQuality(int quality);

// A class that a peer reports is clamped into the three classes the mode tables have.
int clampConnectionClass(int connectionClass);

struct BroadcastRates {
    double framesPerSecond = 0;
    double bytesPerFrame = 0;
};

struct RateInputs {
    int frameWidth = 0;
    int quality = 0;
    bool superMode = false;
    bool peerActive = false;  // the frames go over the direct link
    int connectionClass = 2;
    int peerViewerClass = 0;
};

// The rates for the configuration, or none when its tables hold an entry below 1 or it gives a
// frame interval below one millisecond: the last rates then stay in force. The products are taken
// in 64 bits, since the configuration's entries and the frame width are the server's and the
// application's to choose.
std::optional<BroadcastRates> broadcastRates(KALOWebcamUplCfgJ2K const& config, RateInputs const& inputs);

}  // namespace kalo_webcam
