// A Python callable as the ImplicitFunction of a run, and the errors of a run
// that end it early: an exception raised by f or by the progress callback, or a
// KeyboardInterrupt. Each of them raises the run's stop request; the first one
// is kept and raised again by mesh() once every worker has ended.
//
// ImplicitFunction carries no context, so the callable and the run's error are
// process-wide, as the run itself is (one run at a time in the process).
#pragma once

#include <Python.h>

#include "isoweaver.h"
#include "surface/batch_function.h"

namespace iw::python {

// Makes callable the function PythonFunction calls (a borrowed reference: the
// caller keeps it alive until EndPythonCalls) and clears the error. Call with
// the interpreter lock held and no run in work.
void BeginPythonCalls(PyObject* callable);
void EndPythonCalls();

// f(x, y, z) of the callable, called with the interpreter lock held (taken here
// on any thread, workers included). NaN once an error is kept, without calling.
double ISOWEAVER_CALL PythonFunction(double x, double y, double z);

// A vectorised callable: f(x, y, z) on three float64 arrays of one shape (1-D,
// as many points as the call has), returning an array of that shape or
// anything numpy turns into one. The batch function calls it with the
// interpreter lock held for the call only; NaN once an error is kept. A result
// of another shape or that is not an array of numbers is kept as a TypeError
// naming what came back.
const BatchFunction* VectorizedBatch();
// The same callable on one point: arrays of shape (1,).
double ISOWEAVER_CALL VectorizedPointFunction(double x, double y, double z);

// Whether the calling thread is inside a call of the Python f.
bool InPythonCall();

// Keeps the Python error that is set (the interpreter lock held) as the run's
// error unless one is kept already, and raises the stop request.
void KeepRunError();

// Whether an error is kept; safe on any thread without the lock.
bool RunErrorKept();

// Sets the kept error again as the current Python error and forgets it (the
// lock held); false when none is kept.
bool RestoreRunError();

}  // namespace iw::python
