#include "neuron.h"

// Everything of CNeuron is inline; this unit keeps the one-unit-per-class layout.
