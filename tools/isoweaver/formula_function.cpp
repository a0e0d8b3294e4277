#include "tools/isoweaver/formula_function.h"

#include <muParser.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace iw::cli {
namespace {

double Pow(double a, double b) { return std::pow(a, b); }

// The process-wide formula with a generation that tells each thread's parser when
// it is out of date. The text is written only between runs.
std::mutex g_formula_mutex;
std::string g_formula;
std::atomic<unsigned> g_generation{0};

struct ThreadParser {
  std::unique_ptr<mu::Parser> parser;
  unsigned generation = 0;
  bool broken = false;  // the formula failed on this thread: NaN from now on
  double x = 0.0, y = 0.0, z = 0.0;
};

thread_local ThreadParser t_parser;

// Binds the variables to the caller's storage; throws mu::ParserError.
std::unique_ptr<mu::Parser> MakeParser(const std::string& formula, double* x, double* y,
                                       double* z) {
  auto parser = std::make_unique<mu::Parser>();
  parser->DefineVar("x", x);
  parser->DefineVar("y", y);
  parser->DefineVar("z", z);
  parser->DefineFun("pow", Pow);
  parser->SetExpr(formula);
  return parser;
}

// The first evaluation compiles the formula. Compiling reads its numbers through
// the parser's process-wide locale, whose facet cache the standard library fills
// on first use with an atomic the thread sanitizer cannot see; compiling under the
// lock orders that first use before every other thread's.
void RemakeThreadParser(ThreadParser& t, unsigned generation) {
  std::lock_guard<std::mutex> guard(g_formula_mutex);
  t.generation = generation;
  t.broken = false;
  try {
    t.parser = MakeParser(g_formula, &t.x, &t.y, &t.z);
    t.parser->Eval();
  } catch (...) {
    t.parser.reset();
    t.broken = true;
  }
}

}  // namespace

bool CheckFormula(const std::string& formula, FormulaError* error) {
  double x = 0.0, y = 0.0, z = 0.0;
  std::lock_guard<std::mutex> guard(g_formula_mutex);  // compiles: see RemakeThreadParser
  try {
    auto parser = MakeParser(formula, &x, &y, &z);
    parser->Eval();  // the parser checks the syntax on its first evaluation
    return true;
  } catch (const mu::ParserError& e) {
    if (error) {
      error->position = e.GetPos();
      error->message = e.GetMsg();
    }
  } catch (const std::exception& e) {
    if (error) {
      error->position = -1;
      error->message = e.what();
    }
  }
  return false;
}

void SetActiveFormula(const std::string& formula) {
  {
    std::lock_guard<std::mutex> guard(g_formula_mutex);
    g_formula = formula;
  }
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

double ISOWEAVER_CALL FormulaFunction(double x, double y, double z) {
  ThreadParser& t = t_parser;
  const unsigned generation = g_generation.load(std::memory_order_acquire);
  if (t.generation != generation || (!t.parser && !t.broken)) RemakeThreadParser(t, generation);
  if (t.broken) return std::numeric_limits<double>::quiet_NaN();
  t.x = x;
  t.y = y;
  t.z = z;
  try {
    return t.parser->Eval();
  } catch (...) {
    // Nothing may leave a worker's call of f: an evaluation error counts as a
    // value that is not a number, which every method takes as not positive.
    return std::numeric_limits<double>::quiet_NaN();
  }
}

std::string DescribeFormulaError(const std::string& formula, const FormulaError& error) {
  std::string text = "the formula does not parse: " + error.message + "\n  " + formula + "\n";
  if (error.position >= 0) {
    const std::size_t column = std::min<std::size_t>(error.position, formula.size());
    text += "  " + std::string(column, ' ') + "^\n";
  }
  return text;
}

}  // namespace iw::cli
