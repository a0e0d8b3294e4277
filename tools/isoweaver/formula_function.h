// An implicit function given as a formula in x, y and z, evaluated by muParser.
//
// ImplicitFunction carries no context, so the formula of the run is process-wide
// (one run at a time exists in the process). Each thread that evaluates it gets
// its own parser, made on its first call: the exhaustive search evaluates from
// several workers at once and a muParser instance must not be shared.
#pragma once

#include <string>

#include "isoweaver.h"

namespace iw::cli {

struct FormulaError {
  int position = -1;  // 0-based character position in the formula, -1 when unknown
  std::string message;
};

// Parses formula with the variables x, y, z and the functions of the parser plus
// pow(a, b). True when it parses; false with the parser's message and position.
bool CheckFormula(const std::string& formula, FormulaError* error);

// Makes formula the one FormulaFunction evaluates. Call before the run's worker
// threads start and not while any thread evaluates; parsers made for an earlier
// formula are remade on their thread's next call.
void SetActiveFormula(const std::string& formula);

// f(x, y, z) of the active formula; NaN when the formula does not evaluate.
double ISOWEAVER_CALL FormulaFunction(double x, double y, double z);

// The parse check and error text the command prints for a bad formula: the
// message, the formula and a caret under the error position.
std::string DescribeFormulaError(const std::string& formula, const FormulaError& error);

}  // namespace iw::cli
