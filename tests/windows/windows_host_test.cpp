// The 32-bit Windows DLL, driven under wine by the cross-compiled host, against the same sequence
// through the Linux build of the same sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "host_sequence.h"
#include "quorlen/globalmem.h"

namespace quorlen::hostcheck {
namespace {

std::uint32_t Allocate(std::size_t bytes) { return GlobalAlloc(kGlobalZeroInit, bytes); }
void Unlock(std::uint32_t handle) { GlobalUnlock(handle); }
std::uint32_t LockCount(std::uint32_t handle) { return GlobalFlags(handle) & 0xFFu; }
void Release(std::uint32_t handle) { GlobalFree(handle); }

std::vector<std::string> RunLinuxBuild() {
  const HostMemory memory{&Allocate, &GlobalLock, &Unlock, &LockCount, &Release};
  const PluginEntries plugin{&UDMInit, &UDMMain, &ListNodeInfo2, &UDCmodelOpt, &GetVersionNumber};
  return RunHostSequence(memory, plugin);
}

// The host prints through the platform's C runtime, which ends its lines with CR LF. Without the
// overrides, a fresh prefix would offer to install wine's .NET and HTML engines.
std::vector<std::string> RunWindowsBuild(int& exitCode) {
  const std::string command = std::string("cd '") + QUORLEN_WINDOWS_HOST_DIR + "' && WINEPREFIX='" +
                              QUORLEN_WINE_PREFIX + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' '" +
                              QUORLEN_WINE + "' quorlen_windows_host.exe quorlen_pmsm.dll";
  std::vector<std::string> result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::string line;
  for (int c = std::fgetc(pipe); c != EOF; c = std::fgetc(pipe)) {
    if (c == '\n') {
      result.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(static_cast<char>(c));
    }
  }
  exitCode = pclose(pipe);
  return result;
}

bool ParseNumber(const std::string& token, double& value) {
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return !token.empty() && end == token.c_str() + token.size();
}

// Numbers may differ in their last bits where the two C runtimes' sine, cosine and power round
// differently; every other token must be the same.
bool Agree(const std::string& linuxToken, const std::string& windowsToken) {
  double linuxValue;
  double windowsValue;
  if (!ParseNumber(linuxToken, linuxValue) || !ParseNumber(windowsToken, windowsValue))
    return linuxToken == windowsToken;
  if (linuxValue == windowsValue) return true; // also equal infinities
  if (std::isinf(linuxValue) || std::isinf(windowsValue)) return false;
  // The sign of a NaN carries nothing, and the two runtimes print it differently ("-nan", "nan").
  if (std::isnan(linuxValue) || std::isnan(windowsValue)) return std::isnan(linuxValue) && std::isnan(windowsValue);
  const double scale = std::fmax(std::fabs(linuxValue), std::fabs(windowsValue));
  return std::fabs(linuxValue - windowsValue) <= 1e-10 * scale + 1e-12;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> tokens;
  for (std::string token; stream >> token;) tokens.push_back(token);
  return tokens;
}

// Texts the plug-in formats for the host (catalogue records, messages) must be the same bytes: the
// exponent digits of "%g" are one place where two C runtimes could part.
bool IsText(const std::string& line) { return line.rfind("ListNodeInfo2 ", 0) == 0 || line.rfind("message ", 0) == 0; }

bool LinesAgree(const std::string& linuxLine, const std::string& windowsLine) {
  if (IsText(linuxLine) || IsText(windowsLine)) return linuxLine == windowsLine;
  const auto linuxTokens = Tokens(linuxLine);
  const auto windowsTokens = Tokens(windowsLine);
  if (linuxTokens.size() != windowsTokens.size()) return false;
  for (std::size_t i = 0; i < linuxTokens.size(); ++i)
    if (!Agree(linuxTokens[i], windowsTokens[i])) return false;
  return true;
}

TEST(WindowsHost, DllUnderWineGivesTheLinuxBuildsResults) {
  int exitCode = -1;
  const std::vector<std::string> windowsLines = RunWindowsBuild(exitCode);
  ASSERT_EQ(exitCode, 0) << "the Windows host failed; its last line: " << (windowsLines.empty() ? "" : windowsLines.back());
  const std::vector<std::string> linuxLines = RunLinuxBuild();
  ASSERT_EQ(windowsLines.size(), linuxLines.size());
  std::size_t identical = 0;
  for (std::size_t i = 0; i < linuxLines.size(); ++i) {
    EXPECT_TRUE(LinesAgree(linuxLines[i], windowsLines[i])) << "line " << i << "\n  Linux:   " << linuxLines[i]
                                                  << "\n  Windows: " << windowsLines[i];
    if (linuxLines[i] == windowsLines[i]) {
      ++identical;
    } else if (LinesAgree(linuxLines[i], windowsLines[i])) {
      std::printf("within tolerance:\n  Linux:   %s\n  Windows: %s\n", linuxLines[i].c_str(), windowsLines[i].c_str());
    }
  }
  EXPECT_EQ(linuxLines.back(), "locks 0 0 0 0");
  std::printf("%zu of %zu lines identical to the bit\n", identical, linuxLines.size());
}

} // namespace
} // namespace quorlen::hostcheck
