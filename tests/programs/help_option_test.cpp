// --help run as a process on each program, with no display: the program's options on stdout and exit 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/programs/program_run.h"
#include "tests/readerlink/reader_ids_test_support.h"

TEST(HelpOption, EveryProgramPrintsItsOptionsWithoutADisplay) {
  readeridtest::ScopedReaderIdConfig cfg;
  // Even a reader id file that cannot be read leaves --help alone.
  cfg.WriteConf("home", "garbage\n");
  const std::vector<std::string> everyProgram = {"--reader-ids FILE", "--udev-rules", "-h, --help"};
  struct Case {
    std::string exe;
    std::string name;
    std::vector<std::string> own;  // the options that only this program takes
    std::vector<std::string> notTaken;
  };
  const Case cases[] = {
      {TESMAR_DEMO_EXE, "tesmar-demo", {"--simulate"}, {"--port"}},
      {TOLVANE_EXE, "tolvane", {"--port PATH"}, {"--simulate"}},
      {JW640_EXE, "jw640", {"--simulate"}, {"--port"}},
  };
  struct Row {
    const Case* c;
    programtest::Invocation invocation;
  };
  std::vector<Row> rows;
  // Help after --reader-ids is help, not the name of a file to read.
  for (const Case& c : cases)
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--reader-ids", "--help"}, {"--reader-ids", "-h"}})
      rows.push_back({&c, {c.exe, args, {}}});
  const std::vector<programtest::ProgramRun> runs = programtest::RunRows(rows, cfg.Dir(""));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Case& c = *rows[i].c;
    const programtest::ProgramRun& run = runs[i];
    SCOPED_TRACE(c.name + " " + rows[i].invocation.args.front() + " " + rows[i].invocation.args.back());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("Usage: " + c.name + " [options]\n")) << run.out;
    std::vector<std::string> listed = c.own;
    listed.insert(listed.end(), everyProgram.begin(), everyProgram.end());
    for (const std::string& name : listed)
      EXPECT_NE(run.out.find("\n  " + name + "  "), std::string::npos) << name;
    for (const std::string& name : c.notTaken) EXPECT_EQ(run.out.find(name), std::string::npos) << name;
  }
}
