#pragma once

// The double routines behind exp, log and non-integral powers.
double exp_double(double x);
double ln_double(double x);
double pow_double(double x, double y);
