#pragma once

#include <QtGlobal>

// /health round trips while clients that were refused at their header (no
// token) go on sending their 100 MiB bodies as fast as loopback takes them,
// ten at a time, each started again a second after it began, on a machine
// kept busy by stress-ng on every core. Prints its figures.
void benchRefusedFlood(quint16 port);
