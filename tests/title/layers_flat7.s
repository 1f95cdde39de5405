; The flat world map.
FLAT = 1
.include "layers_mode7.inc"
