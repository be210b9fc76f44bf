// known_folders.h: the fixed folders of the program on this system.
// Every returned path is absolute and ends in "/". Callable from any thread; results are computed from the
// environment at each call (so tests may change it). temp_folder() creates its folder (mode 0700) and throws
// FileError, naming the folder and why, when it cannot be created or is not the caller's own private folder.
#pragma once

#include <string>

namespace sorvin {

// $SORVIN_PUBLIC_DIR if set, else $XDG_DATA_HOME/sorvin, else ~/.local/share/sorvin. Not created here.
std::string public_root();
// $XDG_RUNTIME_DIR/sorvin when XDG_RUNTIME_DIR is set, else /tmp/sorvin-<uid>. Created with mode 0700;
// an existing folder must belong to the user and not be a symbolic link, and is tightened to 0700.
std::string temp_folder();
// The folder of the running executable (/proc/self/exe).
std::string program_folder();
// The folder of the program's data files (quick-start guide, lyrics demo, sound font link) for a program in
// `program`: installed_data_path() below it when that folder exists (an installed program), else `program`
// itself (the build tree, where the build puts the data files beside the executable).
std::string data_folder_of(const std::string& program);
// data_folder_of(program_folder()).
std::string data_folder();
// The installed data folder as seen from the installed executable's folder, such as "../share/sorvin/".
std::string installed_data_path();
// XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config), else ~/Desktop. Not created.
std::string desktop_folder();
// $HOME, else the password database's home folder.
std::string home_folder();

}  // namespace sorvin
