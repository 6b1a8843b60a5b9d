#pragma once

#include "engine/stream/catalogue.h"
#include "jobs/selection.h"
#include "engine/stream/source.h"
#include "xpl/playlist_tables.h"

namespace korvald {

// The program-wide state that passes, jobs and the playlist reader share, in parts named for
// what they hold. One instance lives for the whole run, owned by the front end and handed to
// every job by reference; each function takes only the parts it touches.
struct SharedState {
    Catalogue catalogue;     // what the most recent pass found
    PlaylistTables playlist; // the playlist reader's tables
    Selection selection;     // the chosen EVO and playlist, and what is known of them
    Source source;           // the file being read
    JobFlags flags;          // cancel, demuxing, a job running
};

} // namespace korvald
