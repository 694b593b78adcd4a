#pragma once

#include <QtGlobal>

class QProcess;

// A program that starts programs of its own (a script's `cmd &`) must not leave them behind
// when it is ended: started as the leader of a process group of its own, the whole group can be
// ended with it.
void StartInOwnGroup(QProcess& process);

// Kills every process left in the group that leader, started by StartInOwnGroup, leads; nothing
// when leader is 0 or the group is already empty.
void KillGroup(qint64 leader);
