#pragma once

#include <QString>

#include <functional>

class LoopbackService;

// Two devices on one account editing at random, with faults injected into the exchanges, checked
// after every quiet round against a reference model of what should come out.
//
// The model keeps the library as entries of fields (a group's name and parent; a phrase's group,
// text and pictures; positions are left out) for the service and for each device: what the device
// holds and what it last took from the service. It replays each run from the requests the device
// made (read from the service's log) with the rules the merge promises: a field takes the newest
// change to reach the service; an edit made without knowing of a deletion brings the entry back;
// a phrase whose group went is kept under the nearest group that stayed (else "Recovered items"),
// and an empty "Recovered items" as the rescue made it is neither sent nor kept; after an
// exchange that got no answer, what the service holds since counts as newer (a send it refused
// stays the device's own edit).
//
// After each quiet round (no faults, both devices synchronised until nothing more goes out):
//   - both devices hold the same groups and phrases in the same order;
//   - both equal what the service holds (its records read back), and all three equal the model;
//   - every picture a phrase names is on both devices with its bytes;
//   - no acknowledged edit is lost: every edit of a text, name or placement that the service
//     confirmed is still there, unless an edit of the same field or a deletion reached the service
//     after it.
struct TwoDeviceOptions {
    quint64 seed = 20240607;
    int rounds = 200;
    int quietEvery = 4;  // every n-th round is quiet and checked
    std::function<void(const QString &)> log;
};

struct TwoDeviceResult {
    bool ok = true;
    int rounds = 0;
    int faults = 0;
    int runs = 0;
    int failedRuns = 0;
    QString failure;  // what went wrong, with the seed and the round
};

TwoDeviceResult runTwoDevices(LoopbackService &service, const QString &folder, const TwoDeviceOptions &options);
