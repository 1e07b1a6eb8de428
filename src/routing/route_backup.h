// Route status and backup routes.
//
// A route's status is the text of its last connection failure, kept in its status file in the
// private data directory (store/route_status.h): the route thread records a failure, and clears
// it when the connection comes up and at the start of every queue pass. A route is healthy when
// it has no status text. A backup route (BackupForRoute set) runs only while its primary has
// failed.
#pragma once

#include <string_view>

namespace msgrelay {

// Records the route's connection failure; an empty text clears it. True on success.
bool SetRouteStatus(std::string_view routeId, std::string_view text);

// The backup test for the primary `name` (a route id or a RouteName; a leading "Modem - " is
// not significant). Walking the route list: a route whose id is the name decides alone (failed
// when it has status text); routes that are themselves backups are passed over; routes whose
// RouteName is the name are primaries, and the primary has failed only when every one of them
// has status text. A name that matches no route has not failed.
bool PrimaryRouteFailed(std::string_view name);

}  // namespace msgrelay
