; The airship view.
.include "layers_mode7.inc"
