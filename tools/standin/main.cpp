// tally-standin: plays TallyPrime with the add-on against a running bridge and prints the result screens.
#include <cstdlib>
#include <iostream>

#include "addon/addon.h"
#include "platform/platform.h"
#include "tools/company/company.h"
#include "tools/standin/company_view.h"
#include "tools/standin/tally_side.h"

namespace hisabot::standin {

namespace {

constexpr const char* kUsage = R"(usage: tally-standin [options] command words...
       tally-standin [options] --report CODE [--ask TEXT | --report CODE]...
Plays TallyPrime with the Hisabot add-on and the sample company against the bridge.
Several --report and --ask steps run one after another in one Tally session.
  --report CODE    run a ready-made menu item ("rpt-" + CODE); --list shows the codes
  --ask TEXT       type TEXT into the Ask AI command box
  --check-setup    run AI Assistant > Check Setup: one line per exchange with the bridge
  --alter NUMBER   between steps, double every amount of the voucher with that number, as a user's change
  --list           list the ready-made menu codes of the add-on
  --list-host      list every switch set to the reading it plays against the usual one
  --addon PATH     run this add-on file instead of the one built in
  --no-marks       send no change marks with /plan, as an older add-on: every command reads Tally afresh
  --scale N        the year N times over, openings and vouchers (a bigger company for benchmarks)
  --utf16          post UTF-16LE bodies with a byte-order mark (default UTF-8)
  --compact        post bodies without line breaks and indentation
  --bridge URL     bridge address (default the add-on's own, http://localhost:8765)
  --today DATE     the machine date, YYYY-MM-DD (default today)
  --from DATE --to DATE   Tally's current period (default the company's financial year)
  --timings        print the time of each request
  --host NAME=VALUE   play one reading of a doubtful point of the host (repeatable); the readings,
                   the usual one first:
)";

struct Step {
  enum class Kind { ask, report, checkSetup, alter } kind;
  std::string text;
};

struct Cli {
  standin::TallyOptions options;
  std::vector<Step> steps;
  std::string command, addonPath;
  int scale = 1;
  bool list = false, listHost = false, timings = false, noMarks = false;
};

bool known(const Err& reading) {
  if (!reading.ok()) std::cerr << "tally-standin: " << reading.msg << "\n";
  return reading.ok();
}

bool parse(const std::vector<std::string>& args, Cli& cli) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    auto step = [&](Step::Kind kind) {
      cli.steps.push_back({kind, ""});
      return value(cli.steps.back().text);
    };
    std::string scale, host;
    bool ok = true;
    if (a == "--report") ok = step(Step::Kind::report);
    else if (a == "--ask") ok = step(Step::Kind::ask);
    else if (a == "--check-setup") cli.steps.push_back({Step::Kind::checkSetup, ""});
    else if (a == "--alter") ok = step(Step::Kind::alter);
    else if (a == "--list") cli.list = true;
    else if (a == "--list-host") cli.listHost = true;
    else if (a == "--addon") ok = value(cli.addonPath);
    else if (a == "--no-marks") cli.noMarks = true;
    else if (a == "--scale") ok = value(scale) && (cli.scale = std::atoi(scale.c_str())) > 0;
    else if (a == "--utf16") cli.options.style.utf16 = cli.options.style.bom = true;
    else if (a == "--compact") cli.options.style.indent = false;
    else if (a == "--bridge") ok = value(cli.options.bridge);
    else if (a == "--today") ok = value(cli.options.today);
    else if (a == "--from") ok = value(cli.options.from);
    else if (a == "--to") ok = value(cli.options.to);
    else if (a == "--timings") cli.timings = true;
    else if (a == "--host") ok = value(host) && known(setReading(cli.options.host, host));
    else if (a.rfind("--", 0) == 0) ok = false;
    else cli.command += (cli.command.empty() ? "" : " ") + a;
    if (!ok) return false;
  }
  if (!cli.command.empty()) cli.steps.insert(cli.steps.begin(), {Step::Kind::ask, cli.command});
  return cli.list || cli.listHost || !cli.steps.empty();
}

}  // namespace

int run(int argc, char** argv) {
  Cli cli;
  if (!parse(platform::commandLineArgs(argc, argv), cli)) {
    std::cerr << kUsage << "    " << standin::readingsList() << "\n";
    return 2;
  }
  if (cli.listHost) {
    for (const auto& reading : standin::otherReadings()) std::cout << reading << "\n";
    return 0;
  }
  if (!cli.addonPath.empty()) {
    auto text = platform::readFile(cli.addonPath);
    if (!text.ok()) {
      std::cerr << "tally-standin: " << cli.addonPath << ": " << text.error().msg << "\n";
      return 1;
    }
    cli.options.addon = std::move(text.value());
  }
  if (cli.noMarks) {
    cli.options.addon = standin::withoutMarks(cli.options.addon.empty() ? std::string(addon::addonText()) : cli.options.addon);
  }
  const company::Company& sample = company::sampleCompany();
  company::Company scaled = cli.scale > 1 ? standin::scaledCompany(sample, cli.scale) : company::Company();
  auto tally = standin::TallySide::open(cli.scale > 1 ? scaled : sample, cli.options);
  if (!tally.ok()) {
    std::cerr << "tally-standin: " << tally.error().msg << "\n";
    return 1;
  }
  if (cli.list) {
    for (const auto& code : tally.value()->menuCodes()) std::cout << code << "\n";
    return 0;
  }
  for (const auto& step : cli.steps) {
    if (step.kind == Step::Kind::alter) {
      if (!known(tally.value()->alterVoucher(step.text))) return 1;
      continue;
    }
    auto screen = step.kind == Step::Kind::report ? tally.value()->runReady(step.text)
                  : step.kind == Step::Kind::ask  ? tally.value()->ask(step.text)
                                                  : tally.value()->checkSetup();
    if (!screen.ok() && step.kind == Step::Kind::checkSetup) {
      std::cout << screen.error().msg << "\n";  // the add-on's one line when no bridge answers
      return 1;
    }
    if (!screen.ok()) {
      std::cerr << "tally-standin: " << screen.error().msg << "\n";
      return 1;
    }
    std::cout << standin::drawScreen(screen.value());
    if (!cli.timings) continue;
    for (const auto& x : tally.value()->exchanged()) {
      std::cout << x.url.substr(0, x.url.find('?')) << "  " << x.bytes << " bytes  " << x.seconds * 1000 << " ms\n";
    }
  }
  return 0;
}

}  // namespace hisabot::standin

int main(int argc, char** argv) { return hisabot::standin::run(argc, argv); }
