# Real-time audio: the guest must keep pace with SDL's dummy device, so nothing
# else runs beside these tests.
set(_discover_properties RUN_SERIAL TRUE)
