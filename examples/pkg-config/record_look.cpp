// Saves a look as a property record, and lists every property it holds.
//   record-look look.rec [Name=Value ...]
#include <cstdio>
#include <string>

#include <vumara/vumara.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: record-look FILE [Name=Value ...]\n");
    return 2;
  }
  vumara::ManualTime time;
  // Declared after the time it uses, so it is destroyed first. Nothing advances that time, so no
  // worker call runs while the settings are applied.
  auto control = vumara::Control::Create({402, 152, &time});
  for (int i = 2; i < argc; ++i) {
    const std::string setting = argv[i];
    const size_t equals = setting.find('=');
    // Splits at the first equals sign: LineCount=64 gives LineCount and 64, and later signs stay
    // in the value.
    const vumara::Status status = equals == std::string::npos
                                      ? vumara::Status::Error("\"" + setting + "\" is not Name=Value")
                                      : control->Set(setting.substr(0, equals), setting.substr(equals + 1));
    // The first bad setting ends the program before the file is touched.
    if (!status) {
      std::fprintf(stderr, "record-look: %s\n", status.message().c_str());
      return 2;
    }
  }
  if (const vumara::Status saved = control->SaveRecordFile(argv[1]); !saved) {
    std::fprintf(stderr, "record-look: %s\n", saved.message().c_str());
    return 1;
  }
  for (const vumara::PropertyInfo& property : vumara::Properties()) {
    std::printf("%s=%s\n", std::string(property.name).c_str(), control->Get(property.name).value_or("").c_str());
  }
  return 0;
}
