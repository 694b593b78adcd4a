#pragma once

// A port free on 127.0.0.1 at the moment of asking, and whether something takes connections
// on one.
int FreeLoopbackPort();
bool LoopbackAccepts(int port);
