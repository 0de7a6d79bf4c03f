#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <map>

// The end-to-end variant's local servers (fake operator, cloud, update host, the allow-list's local
// cloud service) listen on ports chosen per run, so that runs on one machine never collide. The
// variant names each server by the port it was built with and reads the run's ports at start from
// QLMR_E2E_PORTS, "BUILT=RUN,BUILT=RUN,...". The release build never calls any of this.
namespace qlmr {

inline constexpr char kRunPortsVariable[] = "QLMR_E2E_PORTS";
// The HTTP plugin's deadline for a whole answer, in ms, so that a case need not wait a minute.
inline constexpr char kHttpDeadlineVariable[] = "QLMR_E2E_HTTP_DEADLINE_MS";
// "1": the tray menu's page is loaded at start.
inline constexpr char kTrayMenuAtStartVariable[] = "QLMR_E2E_TRAY_MENU_AT_START";

// Built port to run port. Throws std::runtime_error on a malformed list; an empty one moves nothing.
std::map<int, int> parseRunPorts(const QByteArray& text);

// The configuration with every loopback address (127.0.0.1 or localhost) on a built port moved to
// its run port: endpoints, allow-list and updater endpoint alike. Throws std::runtime_error on a
// malformed list or configuration.
QByteArray withRunPorts(const QByteArray& configJson, const QByteArray& portsText);

// A script for the bridge that hands the pages these endpoints before any page script runs.
QString endpointsScript(const QJsonObject& endpoints);

}  // namespace qlmr
