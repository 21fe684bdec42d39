#pragma once
// Crash reporting for Tesmar Demo.
//
// A fatal signal (or std::terminate) writes a short text report "CrashDumpFile.dmp" (signal, fault address,
// thread id, backtrace; never memory contents, since memory may hold card data and key ids), starts this
// program again with kCrashNoticeOption so that a fresh process can show the crash box, and then lets the
// signal's default action end the process. Everything the handler needs is prepared at install time so the
// handler itself does only async-signal-safe work.
#include <string>

constexpr char kCrashNoticeOption[] = "--crash-notice";
constexpr char kCrashReportName[] = "CrashDumpFile.dmp";

// Installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT and the terminate handler. The report
// goes to reportDir/CrashDumpFile.dmp (an empty reportDir means the current directory). exePath is started
// with kCrashNoticeOption after a crash; an empty exePath starts nothing. Also gives the calling thread its
// alternate signal stack.
void InstallCrashHandler(const std::string& reportDir, const std::string& exePath);

// Gives the calling thread an alternate signal stack, so a stack overflow still reaches the handler. Call at
// the start of every thread of ours; the stack is released when the thread ends.
void EnableCrashAltStackForThisThread();

// The directory for the report: the executable's directory when it is writable, else the user's data
// directory. Needs a QCoreApplication.
std::string DefaultCrashReportDir();

// Shows the crash box (run by the process started with kCrashNoticeOption). Needs a QApplication. Returns the
// process exit code, 0.
int ShowCrashNotice();
