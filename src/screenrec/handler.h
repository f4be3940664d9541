// The recording's API under /api/screenrec/: the page starts, pauses, resumes and stops the
// recording and fetches its pictures. Only requests from this computer are taken (the LAN
// password does not open it): the pictures show this computer's screen.
#pragma once

#include "http/message.h"
#include "screenrec/recording.h"

namespace screenrec {

// Every path under /api/screenrec/ for `recording`: the verb is the path's last element.
void handleRecording(ScreenRecording& recording, http::Request& req, http::Response& res);

// The same for the process's one recording.
void handleScreenRec(http::Request& req, http::Response& res);

}  // namespace screenrec
