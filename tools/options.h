// How a verb declares its options and reads what was given, without CLI11's
// header (which takes seconds to compile): the verbs' files include this;
// options.cpp, on CLI11, is the one that implements it.
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace rz740ctl {

// One option being declared: its checks, and whether --help shows its default.
class OptionDecl {
public:
    explicit OptionDecl(CLI::Option* option) : option_(option) {}
    OptionDecl& Required();
    // A finite number from low to high; NaN, infinities and text are refused with a short message.
    OptionDecl& Within(double low, double high, const char* unit);
    // A whole number from low to high.
    OptionDecl& Range(int low, int high);
    OptionDecl& NonNegative();
    // `check` gives "" for a good value, else why it is not.
    OptionDecl& Check(std::string (*check)(const std::string& value));
    OptionDecl& ShowDefault();

private:
    CLI::Option* option_;
};

// A verb's subcommand, as its declaration and its run see it.
class Command {
public:
    explicit Command(CLI::App& app) : app_(&app) {}
    OptionDecl Option(const std::string& name, int& value, const std::string& help);
    OptionDecl Option(const std::string& name, double& value, const std::string& help);
    OptionDecl Option(const std::string& name, std::string& value, const std::string& help);
    OptionDecl Option(const std::string& name, std::vector<std::string>& values, const std::string& help);
    void Flag(const std::string& name, bool& value, const std::string& help);
    // --channel/-c, 1 or 2.
    void Channel(int& channel);
    // Text after the options in --help.
    void Footer(const std::string& text);
    // The same, made only when --help shows it.
    void Footer(std::string (*make)());
    // NAME FILE: the options of this command that the command line leaves out are taken from FILE
    // (CLI11's config format: "key = value" lines keyed by the long option names, "#" comments). A
    // key that is no option, a section or a bad value is a usage error naming the file.
    void ConfigFile(const std::string& name, std::string& path, const std::string& help);
    // Whether the command line gave the option.
    bool Given(const std::string& name) const;
    // Whether the command line chose this verb.
    bool Chosen() const;

private:
    CLI::App* app_;
};

} // namespace rz740ctl
