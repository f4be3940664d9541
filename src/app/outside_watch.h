// The server's watch of the Notebooks folder: changes from outside go to the open windows
// ("/api/events") and to the listeners added here.
#pragma once

#include "events/hub.h"
#include "events/outside.h"

namespace app {

// The hub of the windows' event streams, made on first use.
events::Hub& eventsHub();
// Adds a listener called with each folder below the Notebooks folder in which something
// changed (see events::OutsideChanges::onFolderChanged).
void onFolderChanged(events::OutsideChanges::Listener listener);
// Starts watching the Notebooks folder; says in the log how it watches.
void watchNotebooks();
// Stops the watch and ends the event streams, before the server stops.
void stopWatchingNotebooks();

}  // namespace app
