#pragma once
// A fresh profile for a run of the program against the demo service, written through the
// program's own preference store and the platform's file secret store. The profile folder holds
// the folders that HOME and the XDG variables of the run point at:
//   home/  config/  data/  cache/  state/  run/ (0700)  demo/ (the test authority, the local page)
// Preferences: the loopback service and login ports (no server list, no servers feed, so that
// nothing reaches for port 80), "demo" signing in automatically with its saved token, the file
// secret store, the demo authority trusted, the content feeds from the login's port (the chat room
// directory alone is served there), the relay server for file data, the voice account at the
// demo's voice service, the webcam servers' port at the demo's webcam server, a virtual camera (a
// moving test pattern), and virtual sound devices (a tone for a microphone, demo/call-speaker.wav
// for a speaker) for a machine without any. The web pages of the service open a local page.

#include <QString>

struct KaloDemoProfile {
    QString folder;
    int servicePort = 0;
    int loginPort = 0;
    QString authorityFile;  // PEM
    QString token;

    // The program's resources (the bundle the preferences read their defaults from).
    QString resourceFolder;

    // The voice service's proxy (KaloDemoVoice.h), which the program's voice account signs in
    // at; 0: none, the program's voice settings stay as they are.
    int voicePort = 0;
    // The demo's webcam server (KaloDemoWebcam.h); 0: none.
    int webcamPort = 0;
    // The relay server for file data on 127.0.0.1 (KaloFileRelay.h); 0: none.
    int fileRelayPort = 0;

    // Writes it; the reason it could not be written, or empty.
    QString write() const;
};
