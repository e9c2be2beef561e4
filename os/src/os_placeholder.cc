// Sources of this subsystem arrive with its modules.
