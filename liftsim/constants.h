// The physical constants the simulation's files share, each in one place.
#pragma once

// m/s2: the acceleration of gravity. The cabin's weight (settings.cc), the
// motor force (dynamics.cc), the weights in the energy table and the
// counterweight's arrow (readouts.cc) all take it from here.
constexpr double gravity = 9.81;
