cmake_minimum_required(VERSION 3.20)
# recomp_cfg_files: the root configuration and every file it includes,
# recursively, without commented-out includes or repeats.
#   cmake -DWORK=<scratch dir> -DSRC=<source dir> -P cfg_files_test.cmake
include(${SRC}/cmake/recomp_cfg_files.cmake)
file(REMOVE_RECURSE ${WORK})
file(WRITE ${WORK}/bank00.cfg "rom map=lorom\n# include gone.cfg\ninclude bank15.cfg   # scene library\n  include sub/more.cfg\n")
file(WRITE ${WORK}/bank15.cfg "unit a 15:B000-15:CBD2\ninclude sub/more.cfg\n")
file(WRITE ${WORK}/sub/more.cfg "include deeper.cfg\n")
file(WRITE ${WORK}/sub/deeper.cfg "# end\n")
recomp_cfg_files(got ${WORK}/bank00.cfg)
set(want ${WORK}/bank00.cfg ${WORK}/bank15.cfg ${WORK}/sub/more.cfg ${WORK}/sub/deeper.cfg)
if(NOT got STREQUAL want)
  message(FATAL_ERROR "configuration files:\n  got  ${got}\n  want ${want}")
endif()
